#include "bilateralKernels.h"
const bilateralKernel* avx512BilateralKernel() { return nullptr; }
const bilateralKernel* avx512VnniBilateralKernel() { return nullptr; }
