package tarvik.engine;

import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Locale;

/**
 * Entry point of the analysis engine. In daemon mode it reads one JSON request
 * per line on standard input and answers each with exactly one JSON line on
 * standard output; everything else (logs, library warnings) goes to standard
 * error. It exits with status 0 when standard input reaches its end.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        Locale.setDefault(Locale.US);
        // Keep stdout for replies only: anything a library prints goes to stderr.
        PrintStream replies = new PrintStream(new FileOutputStream(FileDescriptor.out), false, StandardCharsets.UTF_8);
        System.setOut(new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8));
        Logging.configure();

        if (args.length >= 1 && args[0].equals("--daemon")) {
            runDaemon(replies);
            System.exit(0);
        }
        if (args.length >= 1 && args[0].equals("--check")) {
            System.exit(CheckCommand.run(args, replies));
        }
        System.err.println("usage: java -jar tarvik-engine-all.jar --daemon");
        System.err.println("       java -jar tarvik-engine-all.jar --check FLAVOUR PATH...");
        System.exit(2);
    }

    static void runDaemon(PrintStream out) throws Exception {
        ParentWatch.start();
        java.io.InputStream in = new java.io.BufferedInputStream(System.in, 1 << 16);
        Dispatcher dispatcher = new Dispatcher(Methods.all());
        java.io.ByteArrayOutputStream line = new java.io.ByteArrayOutputStream();
        while (true) {
            line.reset();
            long length = readLine(in, line, Dispatcher.MAX_REQUEST_BYTES);
            if (length < 0) break;
            try {
                if (length > Dispatcher.MAX_REQUEST_BYTES) {
                    out.write(Dispatcher.tooLarge(length).getBytes(StandardCharsets.UTF_8));
                    out.write('\n');
                    out.flush();
                } else {
                    dispatcher.handle(line.toString(StandardCharsets.UTF_8), out);
                }
            } catch (java.io.IOException e) {
                break; // nobody reads the replies any more
            }
            if (out.checkError()) break;
        }
    }

    /**
     * Reads one line (without its LF, a CR before it dropped) into {@code into}, keeping at most
     * {@code max} bytes and discarding the rest of a longer line. Answers the line's length in
     * bytes, more than {@code max} for a line that was cut, or -1 at the end of the input.
     */
    static long readLine(java.io.InputStream in, java.io.ByteArrayOutputStream into, int max) throws java.io.IOException {
        long length = 0;
        int b;
        while ((b = in.read()) >= 0) {
            if (b == '\n') break;
            length++;
            if (length <= max) into.write(b);
        }
        if (b < 0 && length == 0) return -1;
        if (length <= max && into.size() > 0) {
            byte[] bytes = into.toByteArray();
            if (bytes[bytes.length - 1] == '\r') {
                into.reset();
                into.write(bytes, 0, bytes.length - 1);
            }
        }
        return length;
    }
}
