#include "chip/periph/trick_box.h"

#include <string>

#include "chip/chip.h"

namespace {

constexpr STATE_TYPE KIND_R = REGISTER;
constexpr STATE_TYPE KIND_S = SIGNAL;

}  // namespace

void create_trick_box(Trick_box& t, const char* chip_prefix)
{
    const std::string p = std::string(chip_prefix ? chip_prefix : "") + "trick.";
#define TRICK_BOX_REGISTER(name, width) \
    t.states.emplace_back(new State((p + #name).c_str(), REGISTER, width, &t.name));
    TRICK_BOX_LIST(TRICK_BOX_REGISTER)
#undef TRICK_BOX_REGISTER
}

void create_periph_unit(Periph_unit& z, const char* chip_prefix)
{
    const std::string p = std::string(chip_prefix ? chip_prefix : "") + "z.";
#define PERIPH_REGISTER(name, kind, width) \
    z.states.emplace_back(new State((p + #name).c_str(), KIND_##kind, width, &z.name));
    PERIPH_LIST_1(PERIPH_REGISTER)
    z._R_TFifo = std::make_unique<Data>(p.c_str(), "_R_TFifo", 64);
    z._R_RFifo = std::make_unique<Data>(p.c_str(), "_R_RFifo", 64);
    PERIPH_LIST_2(PERIPH_REGISTER)
#undef PERIPH_REGISTER
}

void trick_box_cycle(Chip&) {}
void periph_state_update(Chip&) {}
void periph_cycle(Chip&) {}
