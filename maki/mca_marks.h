// Marks around a kernel's step for llvm-mca, in the assembly of a build
// with -DMKI_MCA_MARKS (bench/arm64_mca.sh); nothing in any other build.
// The comment form is the one arm64's assembler reads.
#pragma once

#if defined(MKI_MCA_MARKS)
#define MKI_MCA_BEGIN(name) __asm__ volatile("// LLVM-MCA-BEGIN " name)
#define MKI_MCA_END(name) __asm__ volatile("// LLVM-MCA-END " name)
#else
#define MKI_MCA_BEGIN(name) ((void)0)
#define MKI_MCA_END(name) ((void)0)
#endif
