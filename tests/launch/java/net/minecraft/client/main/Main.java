package net.minecraft.client.main;

import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

// A stand-in for the game: reports how it was started (the argument of the
// fake agent when the JVM loaded it, else "agent: none") and the names in its
// "mods" folder as it finds them, sorted; writes a few lines to each stream
// and ends with the code given after "--exitCode". Given
// "--holdUntil FILE", it waits for that file (relative to its working folder)
// before it ends, then leaves "fake-game-finished" there.
public final class Main {
  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
    PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, "UTF-8");
    int exitCode = 0;
    String holdUntil = null;
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--exitCode")) exitCode = Integer.parseInt(args[i + 1]);
      if (args[i].equals("--holdUntil")) holdUntil = args[i + 1];
    }
    for (String argument : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      out.println("jvm-arg: " + argument);
    }
    out.println("classpath: " + System.getProperty("java.class.path"));
    for (String argument : args) {
      out.println("game-arg: " + argument);
    }
    out.println("workdir: " + new File(".").getCanonicalPath());
    out.println("tmpdir: " + System.getProperty("java.io.tmpdir"));
    out.println("agent: " + System.getProperty("fake.agent.argument", "none"));
    String[] mods = new File("mods").list();
    if (mods != null) Arrays.sort(mods);
    out.println("mods: " + (mods == null ? "" : String.join(" ", mods)));
    err.println("stderr line 1");
    out.print("line with a carriage return\r\n");
    err.println("stderr line 2");
    out.println("stdout line after stderr");
    if (holdUntil != null) {
      Path signal = Paths.get(holdUntil);
      long deadline = System.currentTimeMillis() + 120_000;
      while (!Files.exists(signal) && System.currentTimeMillis() < deadline) {
        Thread.sleep(50);
      }
      // The launcher may be gone by now; its pipes with it.
      out.println("released");
      Files.write(Paths.get("fake-game-finished"), ("exit " + exitCode).getBytes(StandardCharsets.UTF_8));
    }
    out.print("last line without an end");
    out.flush();
    System.exit(exitCode);
  }
}
