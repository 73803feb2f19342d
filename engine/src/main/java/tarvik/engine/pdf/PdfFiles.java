package tarvik.engine.pdf;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.UUID;
import org.apache.pdfbox.io.MemoryUsageSetting;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.encryption.InvalidPasswordException;
import tarvik.engine.EngineException;

/**
 * Opening PDF files for reading and writing new files safely.
 *
 * <p>Rules of {@link #open}:
 * <ul>
 * <li>a relative path resolves against the engine's working folder;</li>
 * <li>a missing file, a folder, an unreadable file and an empty file each get
 *     their own error naming the path;</li>
 * <li>a file without "%PDF-" in its first 1024 bytes is "not a PDF";</li>
 * <li>an encrypted file whose user password is empty opens (PDFBox decrypts
 *     it while loading; {@code doc.isEncrypted()} stays true and a plain
 *     {@code save()} of it fails: writers must check);</li>
 * <li>a file that needs a password gets an error saying so;</li>
 * <li>anything else PDFBox cannot load is "damaged", with PDFBox's reason.</li>
 * </ul>
 * Everything is held in memory: reading never writes scratch files, and fonts
 * a PDF does not embed are stood in for by {@link OfflineFonts} (no font cache
 * file is written).
 *
 * <p>{@link #writeAtomically} writes a new file under a temporary name in the
 * output's folder and renames it over the output only when complete; it never
 * creates missing folders and leaves nothing behind on failure.
 */
public final class PdfFiles {
    static {
        OfflineFonts.install();
    }

    private PdfFiles() {}

    /** Resolves a path param as given (relative against the working folder). */
    public static File file(String path) throws EngineException {
        if (path == null || path.isEmpty()) throw new EngineException("No file path was given");
        if (path.indexOf('\0') >= 0) throw new EngineException("Invalid file path: " + path.replace('\0', '?'));
        return new File(path).getAbsoluteFile();
    }

    /** Checks that {@code path} names a readable, non-empty PDF file, and returns it. */
    public static File checkReadable(String path) throws EngineException {
        File f = file(path);
        if (!f.exists()) throw new EngineException("File not found: " + path);
        if (f.isDirectory()) throw new EngineException("Not a file but a folder: " + path);
        if (!f.isFile()) throw new EngineException("Not a regular file: " + path);
        if (!f.canRead()) throw new EngineException("Cannot read the file (permission denied): " + path);
        if (f.length() == 0) throw new EngineException("Not a PDF file (the file is empty): " + path);
        byte[] head = new byte[1024];
        int n = 0;
        try (InputStream in = Files.newInputStream(f.toPath())) {
            while (n < head.length) {
                int r = in.read(head, n, head.length - n);
                if (r < 0) break;
                n += r;
            }
        } catch (IOException e) {
            throw new EngineException("Cannot read the file: " + path + " (" + e.getMessage() + ")");
        }
        String s = new String(head, 0, n, StandardCharsets.ISO_8859_1);
        if (!s.contains("%PDF-")) throw new EngineException("Not a PDF file: " + path);
        return f;
    }

    /** Opens a PDF for reading; see the class comment for the rules. */
    public static PDDocument open(String path) throws EngineException {
        File f = checkReadable(path);
        try {
            return PDDocument.load(f, "", MemoryUsageSetting.setupMainMemoryOnly());
        } catch (InvalidPasswordException e) {
            throw new EngineException("The PDF is protected by a password and cannot be opened: " + path);
        } catch (IOException e) {
            String msg = e.getMessage();
            throw new EngineException("The PDF is damaged and cannot be read: " + path
                    + (msg == null || msg.isEmpty() ? "" : " (" + firstLine(msg) + ")"));
        } catch (RuntimeException e) {
            throw new EngineException("The PDF is damaged and cannot be read: " + path
                    + " (" + e.getClass().getSimpleName() + (e.getMessage() == null ? "" : ": " + firstLine(e.getMessage())) + ")");
        }
    }

    /** Something that writes the whole content of a file. */
    @FunctionalInterface
    public interface Writer {
        void write(OutputStream out) throws IOException;
    }

    /**
     * Writes {@code outputPath} through a temporary file in the same folder,
     * renamed over the target when complete (a link at the target is replaced,
     * not written through). The folder must exist. On any failure nothing is
     * left behind and the target is as it was.
     */
    public static void writeAtomically(String outputPath, Writer writer) throws EngineException {
        File out = file(outputPath);
        File dir = out.getParentFile();
        if (dir == null || !dir.isDirectory()) throw new EngineException("Output folder does not exist: " + (dir == null ? outputPath : dir.getPath()));
        if (out.isDirectory()) throw new EngineException("Output path is a folder: " + outputPath);
        Path tmp = dir.toPath().resolve("." + out.getName() + "." + UUID.randomUUID().toString().replace("-", "") + ".tmp");
        boolean done = false;
        try {
            try (OutputStream os = Files.newOutputStream(tmp, java.nio.file.StandardOpenOption.CREATE_NEW, java.nio.file.StandardOpenOption.WRITE)) {
                writer.write(os);
            }
            try {
                Files.move(tmp, out.toPath(), StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(tmp, out.toPath(), StandardCopyOption.REPLACE_EXISTING);
            }
            done = true;
        } catch (IOException e) {
            throw new EngineException("Cannot write " + outputPath + ": " + firstLine(String.valueOf(e.getMessage())));
        } finally {
            if (!done) {
                try {
                    Files.deleteIfExists(tmp);
                } catch (IOException ignored) {
                    // nothing more we can do
                }
            }
        }
    }

    /** True when both paths name the same file (also through links), or the same text. */
    public static boolean sameFile(String a, String b) {
        try {
            File fa = file(a), fb = file(b);
            if (fa.getPath().equals(fb.getPath())) return true;
            if (fa.exists() && fb.exists()) return Files.isSameFile(fa.toPath(), fb.toPath());
            return fa.getCanonicalPath().equals(fb.getCanonicalPath());
        } catch (EngineException | IOException e) {
            return false;
        }
    }

    private static String firstLine(String s) {
        int nl = s.indexOf('\n');
        return nl < 0 ? s : s.substring(0, nl);
    }
}
