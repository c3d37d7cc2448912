package fake;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

// A stand-in for a loader installer: it follows the lines of the "behaviour.txt"
// packed into its own JAR, one action a line, and first reports what it was given.
public final class Installer {
  public static void main(String[] args) throws Exception {
    PrintStream out = System.out;
    String jar = System.getProperty("java.class.path");
    out.println("args=" + String.join(" ", args));
    out.println("cwd=" + new File("").getAbsolutePath());
    out.println("stdin=" + System.in.read());
    File profiles = new File(args[1], "launcher_profiles.json");
    out.println("profiles=" + (profiles.isFile() ? new String(Files.readAllBytes(profiles.toPath()), StandardCharsets.UTF_8) : "absent"));
    out.println("=== end of report ===");
    out.flush();

    String behaviour;
    try (InputStream in = Installer.class.getResourceAsStream("/behaviour.txt")) {
      ByteArrayOutputStream bytes = new ByteArrayOutputStream();
      byte[] buffer = new byte[4096];
      for (int n; (n = in.read(buffer)) > 0; ) bytes.write(buffer, 0, n);
      behaviour = new String(bytes.toByteArray(), StandardCharsets.UTF_8);
    }
    for (String line : behaviour.split("\n")) {
      if (line.isEmpty()) continue;
      String[] words = line.split(" ", 2);
      String arg = words.length > 1 ? words[1] : "";
      switch (words[0]) {
        case "stderr":
          System.err.println(arg);
          break;
        case "flood": {
          // "flood N": N bytes of a numbered pattern on both outputs.
          long count = Long.parseLong(arg);
          flood(System.out, count);
          flood(System.err, count);
          break;
        }
        case "patch": {
          // Our own JAR is a complete-looking client: large enough, with class files.
          File target = new File(args[1], arg);
          target.getParentFile().mkdirs();
          Files.copy(Paths.get(jar), target.toPath(), StandardCopyOption.REPLACE_EXISTING);
          break;
        }
        case "profiles-rewrite":
          Files.write(profiles.toPath(), "{\"profiles\": {\"forge\": {}}}".getBytes(StandardCharsets.UTF_8));
          break;
        case "profiles-replace":
          Files.delete(profiles.toPath());
          Files.write(profiles.toPath(), "replaced".getBytes(StandardCharsets.UTF_8));
          break;
        case "profiles-directory":
          Files.delete(profiles.toPath());
          profiles.mkdir();
          break;
        case "kill":
          new ProcessBuilder("kill", "-" + arg, new File("/proc/self").getCanonicalFile().getName()).start().waitFor();
          Thread.sleep(10000);
          break;
        case "exit":
          System.out.flush();
          System.err.flush();
          System.exit(Integer.parseInt(arg));
          break;
        default:
          throw new IllegalArgumentException("unknown behaviour: " + line);
      }
    }
  }

  private static void flood(OutputStream out, long count) throws Exception {
    byte[] chunk = new byte[65536];
    long written = 0;
    while (written < count) {
      int n = (int) Math.min(chunk.length, count - written);
      for (int i = 0; i < n; i++) chunk[i] = (byte) ('a' + ((written + i) % 26));
      out.write(chunk, 0, n);
      written += n;
    }
    out.flush();
  }
}
