// Creation either succeeds or leaves nothing behind: each allocation in turn is made to fail, and
// every such creation returns VE_ERROR_OUT_OF_MEMORY with a null handle (the address sanitizer
// build reports anything left allocated).

#include <gtest/gtest.h>

#include "tests/dsp/libve/handles.h"
#include "tests/dsp/support/failing_allocator.h"
#include "ve.h"

namespace {

using ve32::testing::failAllocationAfter;

template <class Handle, class Create, class Destroy>
void everyAllocationMayFail(const ve_config& config, Create create, Destroy destroy) {
    long failing = 0;
    for (;; ++failing) {
        ASSERT_LT(failing, 1000) << "creation never succeeded";
        Handle* handle = reinterpret_cast<Handle*>(0x1);
        failAllocationAfter(failing);
        const int result = create(&config, &handle);
        failAllocationAfter(-1);
        if (result == VE_OK) {
            ASSERT_NE(handle, nullptr);
            destroy(handle);
            break;
        }
        EXPECT_EQ(result, VE_ERROR_OUT_OF_MEMORY) << "allocation " << failing;
        EXPECT_EQ(handle, nullptr) << "allocation " << failing;
    }
    EXPECT_GT(failing, 0);  // creation does allocate, so the sweep really ran
}

TEST(CreationFailure, NoHalfMadeEngines) {
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
            SCOPED_TRACE(testing::Message() << "backend " << backend << ", table " << table);
            const ve_config config = ve::testing::configFor(44100, backend, table);
            everyAllocationMayFail<ve_expander>(config, ve_expander_create, ve_expander_destroy);
            everyAllocationMayFail<ve_mono_to_stereo>(config, ve_mono_to_stereo_create,
                                                      ve_mono_to_stereo_destroy);
        }
    }
}

}  // namespace
