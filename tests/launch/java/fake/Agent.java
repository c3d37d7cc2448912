package fake;

import java.lang.instrument.Instrumentation;

// A stand-in for the authlib-injector agent: shows that the JVM loaded it
// and with which argument, and leaves that argument for the game to report.
public final class Agent {
  public static void premain(String argument, Instrumentation instrumentation) {
    System.out.println("agent loaded: " + argument);
    System.setProperty("fake.agent.argument", String.valueOf(argument));
  }
}
