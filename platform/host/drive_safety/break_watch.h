// Ctrl-C while a run looks at and takes its drive, before the first write:
// a call there may wait in the kernel where no caught signal breaks it off
// (a file system whose server has stopped), so a thread of its own waits for
// Ctrl-C meanwhile and ends the program as Ctrl-C does, the terminal put
// back. The thread is started once; between watches it passes a Ctrl-C it
// is given on to the main thread.
#pragma once

class BreakWatch {
public:
    // Watches only where needed.
    explicit BreakWatch(bool needed);
    BreakWatch(const BreakWatch&) = delete;
    BreakWatch& operator=(const BreakWatch&) = delete;
    ~BreakWatch();

private:
    bool Watching = false;
};
