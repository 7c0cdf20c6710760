// Compiled for processors with AVX2; the outline asks for it only where the processor has it.
#include "ops/OutlineBits.h"

namespace ops::detail {

const OutlineKernel& WideOutlineKernel()
{
    return OutlineBits<Avx2>::Kernel;
}

} // namespace ops::detail
