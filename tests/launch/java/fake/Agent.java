package fake;

import java.lang.instrument.Instrumentation;

// A stand-in for the authlib-injector agent: shows that the JVM loaded it
// and with which argument.
public final class Agent {
  public static void premain(String argument, Instrumentation instrumentation) {
    System.out.println("agent loaded: " + argument);
  }
}
