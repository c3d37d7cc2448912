package fake;

import java.io.BufferedReader;
import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

// A stand-in for a game server: prints a few console lines, then reads
// console commands until "stop". Its mode.txt resource picks a variation:
// "console" (the default), "close-console" (closes its standard input and
// exits on its own after a pause), "crash" (exits at once with code 7) or
// "world", which behaves as a real server towards its world and console: it
// holds world/session.lock (a second server on the folder finds it busy and
// ends with code 1), runs on when its console ends, and on "stop" or SIGTERM
// shuts down in order, writing world/saved.txt. It gives up by itself after
// ten minutes, so that none outlives a failed test for long.
public final class Server {
  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
    String mode = mode();
    out.print("Starting fake server\r\n");
    out.println("jvm: " + String.join(" ", ManagementFactory.getRuntimeMXBean().getInputArguments()));
    out.println("args: " + String.join(" ", args));
    out.println("folder: " + new File(".").getCanonicalPath());
    System.err.println("warning on the error stream");
    out.println("Done! For help, type \"help\"");
    FileLock session = null;
    if (mode.equals("world")) {
      Path world = Paths.get("world");
      Files.createDirectories(world);
      FileChannel lockFile = FileChannel.open(world.resolve("session.lock"), StandardOpenOption.CREATE,
                                              StandardOpenOption.WRITE);
      session = lockFile.tryLock();
      if (session == null) {
        out.println("session.lock is busy: another server runs on this world");
        System.exit(1);
      }
      Runtime.getRuntime().addShutdownHook(new Thread(() -> {
        out.println("Saving worlds");
        try {
          Files.write(world.resolve("saved.txt"), "saved".getBytes(StandardCharsets.UTF_8));
        } catch (Exception e) {
          e.printStackTrace();
        }
      }));
    }
    if (mode.equals("crash")) {
      System.exit(7);
    }
    if (mode.equals("close-console")) {
      System.in.close();
      out.println("console closed");
      Thread.sleep(3000);
      System.exit(0);
    }
    BufferedReader console = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    String line;
    while ((line = console.readLine()) != null) {
      if (line.equals("stop")) {
        out.println("Stopping the server");
        System.exit(0);
      }
      out.println("Unknown command: " + line);
    }
    out.println("console ended");
    if (session != null) {
      Thread.sleep(600_000);
    }
    System.exit(3);
  }

  private static String mode() throws Exception {
    try (InputStream in = Server.class.getResourceAsStream("/mode.txt")) {
      if (in == null) return "console";
      return new String(in.readAllBytes(), StandardCharsets.UTF_8).trim();
    }
  }
}
