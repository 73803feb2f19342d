package tarvik.engine.pdf;

import java.io.ByteArrayOutputStream;
import java.io.Closeable;
import java.io.File;
import java.io.IOException;
import java.net.URI;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import tarvik.engine.EngineException;

/**
 * Paths as the back end sends them, and file names that are not UTF-8.
 *
 * <p>On Linux a path is bytes. The back end writes it as text: valid UTF-8 stands for itself,
 * each byte of a name that is not UTF-8 is written "\xHH", and a backslash followed by an
 * "x" is written "\x5C". So "\xHH" (HH not 00) is the byte HH and every other character
 * stands for itself; {@link #bytes} reverses it.
 *
 * <p>Java's file names are strings and cannot hold bytes that are not UTF-8, so such a path
 * is reached through a descriptor: the folder or file with the last such name is opened here
 * (through {@link java.nio.file.Path}, which keeps the bytes) and the path handed on is
 * "/proc/self/fd/N" followed by the rest. The descriptors stay open until the request ends
 * ({@link #release}), so every {@link File} made from them stays valid for the whole request.
 */
public final class NativePaths {
    private NativePaths() {}

    /** Descriptors opened for the current request, and the files made from them by path text. */
    private static final List<Closeable> OPEN = new ArrayList<>();
    private static final Map<String, File> FILES = new HashMap<>();

    /** The file a path text names, absolute. */
    static File file(String text) throws EngineException {
        if (text.indexOf('\\') < 0) return new File(text).getAbsoluteFile();
        byte[] bytes = bytes(text);
        String utf8 = utf8(bytes);
        if (utf8 != null) return new File(utf8).getAbsoluteFile();
        synchronized (OPEN) {
            File known = FILES.get(text);
            if (known != null) return known;
            File f = throughDescriptor(absolute(bytes), text);
            FILES.put(text, f);
            return f;
        }
    }

    /** The bytes a path text stands for. */
    public static byte[] bytes(String text) {
        byte[] utf8 = text.getBytes(StandardCharsets.UTF_8);
        ByteArrayOutputStream out = new ByteArrayOutputStream(utf8.length);
        for (int i = 0; i < utf8.length; i++) {
            if (utf8[i] == '\\' && i + 3 < utf8.length && utf8[i + 1] == 'x') {
                int hi = Character.digit(utf8[i + 2], 16), lo = Character.digit(utf8[i + 3], 16);
                if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                    out.write(hi * 16 + lo);
                    i += 3;
                    continue;
                }
            }
            out.write(utf8[i]);
        }
        return out.toByteArray();
    }

    /** Closes what the request opened; called when a request ends. */
    public static void release() {
        synchronized (OPEN) {
            for (Closeable c : OPEN) {
                try {
                    c.close();
                } catch (IOException ignored) {
                    // closing a read-only descriptor does not fail in a way that matters
                }
            }
            OPEN.clear();
            FILES.clear();
        }
    }

    /** The bytes as UTF-8 text, or null when they are not valid UTF-8. */
    private static String utf8(byte[] bytes) {
        try {
            return StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT).decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            return null;
        }
    }

    /** A relative path resolved against the working folder, as bytes. */
    private static byte[] absolute(byte[] bytes) {
        if (bytes.length > 0 && bytes[0] == '/') return bytes;
        byte[] cwd = rawPath(Path.of("").toAbsolutePath());
        byte[] out = new byte[cwd.length + 1 + bytes.length];
        System.arraycopy(cwd, 0, out, 0, cwd.length);
        out[cwd.length] = '/';
        System.arraycopy(bytes, 0, out, cwd.length + 1, bytes.length);
        return out;
    }

    /** The bytes of a path (its URI keeps them exactly). */
    private static byte[] rawPath(Path p) {
        String s = p.toUri().getRawPath();
        ByteArrayOutputStream out = new ByteArrayOutputStream(s.length());
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c == '%' && i + 2 < s.length()) {
                out.write(Integer.parseInt(s.substring(i + 1, i + 3), 16));
                i += 2;
            } else {
                out.write(c);
            }
        }
        byte[] b = out.toByteArray();
        // a folder's URI ends in "/"
        return b.length > 1 && b[b.length - 1] == '/' ? java.util.Arrays.copyOf(b, b.length - 1) : b;
    }

    /** The path of absolute bytes, made through a file URI, which keeps bytes that are not UTF-8. */
    private static Path pathOf(byte[] bytes) {
        StringBuilder uri = new StringBuilder("file://");
        for (byte b : bytes) {
            int c = b & 0xFF;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || "/-._~".indexOf(c) >= 0) {
                uri.append((char) c);
            } else {
                uri.append('%').append(Character.forDigit(c >> 4, 16)).append(Character.forDigit(c & 0xF, 16));
            }
        }
        return Path.of(URI.create(uri.toString()));
    }

    /**
     * Opens the folder or file of the last name that is not UTF-8 and answers "/proc/self/fd/N"
     * with the rest of the path (all UTF-8) after it.
     */
    private static File throughDescriptor(byte[] bytes, String text) throws EngineException {
        int cut = bytes.length; // end of the last name that is not UTF-8
        int start = 0;
        for (int i = 0; i <= bytes.length; i++) {
            if (i == bytes.length || bytes[i] == '/') {
                if (utf8(java.util.Arrays.copyOfRange(bytes, start, i)) == null) cut = i;
                start = i + 1;
            }
        }
        Path opened = pathOf(java.util.Arrays.copyOf(bytes, cut));
        String rest = new String(bytes, cut, bytes.length - cut, StandardCharsets.UTF_8);
        BasicFileAttributes a;
        try {
            a = Files.readAttributes(opened, BasicFileAttributes.class);
        } catch (NoSuchFileException e) {
            throw new EngineException("File not found: " + text);
        } catch (IOException e) {
            throw new EngineException("Cannot read the file: " + text + " (" + reason(e) + ")");
        }
        if (!a.isDirectory() && !rest.isEmpty()) throw new EngineException("File not found: " + text);
        if (!a.isDirectory() && !a.isRegularFile()) throw new EngineException("Not a regular file: " + text);
        // Descriptors of this file that were open already are not ours; ours is the new one.
        Set<String> before = descriptorsOf(opened);
        Closeable handle;
        try {
            handle = a.isDirectory() ? Files.newDirectoryStream(opened) : FileChannel.open(opened);
        } catch (AccessDeniedException e) {
            throw new EngineException("Cannot read the file (permission denied): " + text);
        } catch (IOException e) {
            throw new EngineException("Cannot read the file: " + text + " (" + reason(e) + ")");
        }
        OPEN.add(handle);
        for (String fd : descriptorsOf(opened)) {
            if (!before.contains(fd)) return new File("/proc/self/fd/" + fd + rest);
        }
        throw new EngineException("Cannot read the file: " + text + " (its descriptor was not found)");
    }

    /** The process's open descriptors of the file or folder {@code p}. */
    private static Set<String> descriptorsOf(Path p) {
        Set<String> out = new HashSet<>();
        String[] names = new File("/proc/self/fd").list();
        if (names == null) return out;
        for (String fd : names) {
            try {
                if (Files.isSameFile(Path.of("/proc/self/fd", fd), p)) out.add(fd);
            } catch (IOException | RuntimeException e) {
                // closed meanwhile (the listing's own descriptor among them)
            }
        }
        return out;
    }

    private static String reason(IOException e) {
        String m = e.getMessage();
        return m == null ? e.getClass().getSimpleName() : PdfFiles.clean(m);
    }
}
