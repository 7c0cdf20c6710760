// The whole of huetrim-batch, without its launcher's fast path: what the fast path's results are compared with.
#include "batch/FullTool.h"

int main(int argc, char** argv)
{
    return HuetrimBatchMain(argc, argv);
}
