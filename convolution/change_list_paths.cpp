// The change-list step's code paths; compiled for the baseline, as every table is.
#include "convolution/change_list_step.h"

const ChangeListPath kChangeListPaths[3] = {
    {Isa::kSse2, "scalar", &ApplyChangeListsScalar},
    {Isa::kSse2, "sse2", &ApplyChangeListsSse2},
    {Isa::kAvx2, "avx2", &ApplyChangeListsAvx2},
};
