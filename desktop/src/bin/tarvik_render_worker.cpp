// tarvik-render-worker: runs the PDFium work of the programs in a process of
// its own, under a memory and time budget. Started and spoken to by the
// renderer (render/render_worker.h); not meant to be run by hand.
#include "render/render_worker.h"

int main(int argc, char** argv) { return tarvik::render_worker_main(argc, argv); }
