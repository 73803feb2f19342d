package tarvik.engine;

import java.util.Optional;
import tarvik.engine.pdf.PdfFiles;

/**
 * Stops the engine soon after the program that started it dies, also in the
 * middle of a request (the end of standard input is noticed only between
 * requests): a daemon thread looks at the parent process four times a second,
 * and when it has gone (it is no longer alive, or the engine was handed to
 * another parent) removes the temporary files being written and halts.
 */
final class ParentWatch {
    static final long PERIOD_MS = 250;

    private ParentWatch() {}

    static void start() {
        Optional<ProcessHandle> parent = ProcessHandle.current().parent();
        if (parent.isEmpty()) return;
        long pid = parent.get().pid();
        Thread t = new Thread(() -> {
            while (true) {
                try {
                    Thread.sleep(PERIOD_MS);
                } catch (InterruptedException e) {
                    return;
                }
                if (!alive(pid)) {
                    PdfFiles.removeTemporaryFiles();
                    Runtime.getRuntime().halt(0);
                }
            }
        }, "parent-watch");
        t.setDaemon(true);
        t.start();
    }

    /** The parent is still the process with this pid, and it runs. */
    static boolean alive(long pid) {
        Optional<ProcessHandle> now = ProcessHandle.current().parent();
        return now.isPresent() && now.get().pid() == pid && now.get().isAlive();
    }
}
