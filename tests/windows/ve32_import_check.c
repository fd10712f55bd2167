/* Links every ve32 function through the i686 import library: the calls must bind to the
 * decorated stdcall symbols of the import library and leave plain names in the program's import
 * table. It is only linked and inspected, never run. */
#include "ve32.h"

int main(void) {
    void* expander = 0;
    void* mono = 0;
    int16_t block16[4] = {0};
    uint8_t block8[4] = {0};
    int result = veOpen(&expander, 44100, VE32_BACKEND_AUTO) + m2sOpen(&mono, 44100, 0);
    veProcess16(expander, block16, block16, 1);
    veProcess8(expander, block8, block8, 1);
    veSetSpread(expander, 1.0f);
    veSetCenter(expander, 1.0f);
    veSetInputScale(expander, 0.0f, 0.0f);
    veSetInputDelay(expander, 0, 0);
    veEnable(expander, 1);
    veReset(expander);
    veClose(expander);
    m2sProcess16(mono, block16, block16, 1);
    m2sProcess8(mono, block8, block8, 1);
    m2sSetSpread(mono, 1.0f);
    m2sSetCenter(mono, 1.0f);
    m2sEnable(mono, 1);
    m2sReset(mono);
    m2sClose(mono);
    return result;
}
