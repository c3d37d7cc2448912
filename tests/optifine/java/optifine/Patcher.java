package optifine;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

// Stands in for OptiFine's patcher: args are the vanilla JAR, the installer and the
// output JAR. What it does is read from "fake-patcher-mode" in the working folder.
public final class Patcher {
    public static void main(String[] args) throws Exception {
        if (args.length != 3) {
            System.err.println("usage: Patcher <vanilla> <installer> <output>");
            System.exit(2);
        }
        Path vanilla = Paths.get(args[0]);
        Path installer = Paths.get(args[1]);
        Path output = Paths.get(args[2]);
        Path modeFile = Paths.get("fake-patcher-mode");
        String mode = Files.exists(modeFile) ? new String(Files.readAllBytes(modeFile), "UTF-8").trim() : "ok";
        Files.write(Paths.get("fake-patcher-args"), String.join("\n", args).getBytes("UTF-8"));
        if (!Files.isRegularFile(vanilla) || !Files.isRegularFile(installer)) {
            System.err.println("Error: input missing");
            System.exit(3);
        }
        switch (mode) {
            case "ok":
                Files.copy(installer, output, StandardCopyOption.REPLACE_EXISTING);
                break;
            case "fail":
                System.out.println("patching " + vanilla);
                System.err.println("warning");
                System.err.println("Error: bad jar");
                System.err.println("");
                writeBytes(output, 50000);
                System.exit(1);
                break;
            case "small":
                writeBytes(output, 99999);
                break;
            case "sleep":
                writeBytes(output, 1000);
                // A grandchild that must go when the patcher is killed.
                new ProcessBuilder("sh", "-c", "echo $$ > fake-patcher-child.tmp && mv fake-patcher-child.tmp fake-patcher-child && exec sleep 600").start();
                Thread.sleep(600000);
                break;
            default:
                System.err.println("unknown mode " + mode);
                System.exit(4);
        }
    }

    private static void writeBytes(Path path, int count) throws IOException {
        try (OutputStream out = new FileOutputStream(path.toFile())) {
            out.write(new byte[count]);
        }
    }
}
