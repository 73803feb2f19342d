package tarvik.engine;

import java.io.BufferedReader;
import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.io.Writer;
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
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        Writer w = new OutputStreamWriter(out, StandardCharsets.UTF_8);
        Dispatcher dispatcher = new Dispatcher(Methods.all());
        String line;
        while ((line = in.readLine()) != null) {
            String reply = dispatcher.handleLine(line);
            w.write(reply);
            w.write('\n');
            w.flush();
        }
    }
}
