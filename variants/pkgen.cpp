/*
 * Builds one test packet at a time in a single static Generator and lets scripts edit, print and
 * save it. pk_create lays down filler bytes and a default IPv4 header, the field functions
 * overwrite chosen halfwords, and pk_show and pk_write print the result through the same
 * formatter. Packet, counters and open files live in that one object, so a call works on whatever
 * the previous calls left. Setting an IP field refreshes the header checksum; pk_zero and
 * pk_endian_swap leave it as the data stands.
 */
#include "variants/pkgen.h"

#include <cerrno>
#include <cstring>

#include "kernel/dira/dira.h"
#include "kernel/messages.h"
#include "variants/console_fns.h"

namespace pkgen {
namespace {

// slots_used is the index the next successful pk_fopen takes; closing a file does not lower it.
// fill is the filler byte of the latest packet.
struct Generator {
    Packet packet;
    FILE* files[FILE_SLOTS] = {};
    int slots_used = 0;
    uint8_t fill = 0;
    int32_t packet_id = 0;
    int header = 0;  // no console function sets it; pk_write honours it
};

Generator& gen()
{
    static Generator g;
    return g;
}

// Halfword n holds frame bytes 2n and 2n + 1, so h()[6] is bytes 12 and 13.
uint16_t* h()
{
    return gen().packet.data;
}

void update_checksum()
{
    h()[12] = ip_checksum(h());
}

// The packet's lines of four halfwords, as pk_show and pk_write print them.
// The area is a whole number of lines, so the last line stays inside it.
template <class Out>
void packet_lines(Out out)
{
    const int32_t size = gen().packet.size;
    // Rounds up to whole lines of 8 bytes: 60 bytes give 8 lines, the last showing 4 bytes beyond
    // the packet. The largest size, 1836, gives 230 lines, which is exactly the 920 halfwords.
    const int lines = size > 0 ? (size + 7) / 8 : 0;
    char text[40];
    for (int k = 0; k < lines; ++k) {
        const uint16_t* q = h() + 4 * k;
        std::snprintf(text, sizeof text, "0x%.4x%.4x\t0x%.4x%.4x\n", q[0], q[1], q[2], q[3]);
        out(text);
    }
}

// False for an index out of range, a slot not yet used and one already closed.
bool slot_open(int fileptr)
{
    return fileptr >= 0 && fileptr < FILE_SLOTS && gen().files[fileptr];
}

}  // namespace

// The reference is to the live packet, so a caller that needs it to survive the next edit must
// copy it.
const Packet& current()
{
    return gen().packet;
}

uint16_t ip_checksum(const uint16_t* data)
{
    uint32_t sum = 0;
    // h12 is the checksum itself and stays out of the sum. For a fresh 64-byte packet the sum is
    // 0x4500 + 0x002E + 0x0406 + 0x0202 + 0x0202 = 0x4D38, and the result its complement, 0xB2C7.
    for (int k = 7; k <= 16; ++k)
        if (k != 12)
            sum += data[k];
    // One fold can carry again (0x1FFFF becomes 0x10000, then 1), hence the loop.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

int pk_create(int byte_size)
{
    if (byte_size < 0 || byte_size > MAX_SIZE) {
        DIRA_printf("pk_create: a packet of %d bytes does not fit; sizes are 0 to %d bytes\n", byte_size,
                    MAX_SIZE);
        return 2;
    }
    Generator& g = gen();
    g.packet.size = byte_size;
    ++g.packet_id;
    // Clears the two halfwords at the end of the packet, so that an odd last byte and the padding
    // that is printed or swapped do not show an older, longer packet. At the size limit these are
    // halfwords 918 and 919, the last of the area.
    const int even = byte_size & ~1;
    h()[even / 2] = 0;
    h()[even / 2 + 1] = 0;
    // Runs through 1 to 255 and skips 0, so consecutive packets differ in their filler and it is
    // never mistaken for cleared data.
    g.fill = g.fill == 255 ? 1 : static_cast<uint8_t>(g.fill + 1);
    for (int k = 0; k < byte_size / 2; ++k)
        h()[k] = static_cast<uint16_t>(g.fill * 257);
    // An odd size ends in the high half of its halfword, the earlier byte; 61 bytes put the last
    // one in the top of h()[30].
    if (byte_size & 1)
        h()[byte_size / 2] = static_cast<uint16_t>(g.fill << 8);
    // The filler also covered the IP header; fields not set below, such as the source address,
    // must start at zero.
    for (int k = 7; k <= 16; ++k)
        h()[k] = 0;
    h()[6] = 1501;
    // IPv4 with a five-word header; further down, h11 joins time to live 4 with protocol 6 (TCP),
    // and h15 and h16 make the destination 2.2.2.2.
    h()[7] = 0x4500;
    h()[8] = static_cast<uint16_t>(byte_size - 18);
    h()[11] = static_cast<uint16_t>((4 << 8) | 6);
    h()[15] = 0x0202;
    h()[16] = 0x0202;
    update_checksum();
    return 1;
}

int pk_show()
{
    DIRA_printf("bytes 0-3 \tbytes 4-7\n");
    packet_lines([](const char* line) { DIRA_printf("%s", line); });
    DIRA_printf("size: %d bytes\n\n", gen().packet.size);
    return 1;
}

int pk_zero(int start_hw, int count_hw)
{
    // Only the halfwords inside the packet area are cleared.
    int64_t first = start_hw < 0 ? 0 : start_hw;
    // The sum is taken in 64 bits so that a large start and count cannot overflow. pk_zero(-2, 5)
    // gives first 0 and end 3, clearing h0 to h2.
    int64_t end = static_cast<int64_t>(start_hw) + count_hw;
    if (end > HALFWORDS)
        end = HALFWORDS;
    for (int64_t k = first; k < end; ++k)
        h()[k] = 0;
    return 1;
}

int pk_endian_swap()
{
    const int32_t size = gen().packet.size;
    if (size < 0)
        return 1;
    // The extra word takes in a partial one at the end. For 64 bytes it makes 17 words, the last
    // being h32 and h33, which pk_create zeroed.
    const int words = size / 4 + 1;
    for (int k = 0; k < words && 2 * k + 1 < HALFWORDS; ++k) {
        // Reverses all four bytes: 0x0102, 0x0304 become 0x0403, 0x0201. A second call therefore
        // restores the packet.
        uint16_t a = h()[2 * k], b = h()[2 * k + 1];
        h()[2 * k] = static_cast<uint16_t>((b >> 8) | (b << 8));
        h()[2 * k + 1] = static_cast<uint16_t>((a >> 8) | (a << 8));
    }
    return 1;
}

// Fields in front of the IP header return at once; the IP ones break out of the switch to reach
// the checksum update. A 32-bit value goes high half first: field 14 with 0x0A010203 stores 0x0A01
// in h13 and 0x0203 in h14.
int pk_set_field(int field_id, int value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint16_t lo = static_cast<uint16_t>(v);
    const uint16_t hi = static_cast<uint16_t>(v >> 16);
    switch (field_id) {
    case 1:
        h()[0] = hi;
        h()[1] = lo;
        return 1;
    case 2: h()[2] = lo; return 1;
    case 3:
        h()[3] = hi;
        h()[4] = lo;
        return 1;
    case 4: h()[5] = lo; return 1;
    case 5: h()[6] = lo; return 1;
    case 6: h()[7] = lo; break;
    case 7: h()[8] = lo; break;
    case 8: h()[9] = lo; break;
    case 11: h()[11] = static_cast<uint16_t>((h()[11] & 0xFF) | ((v & 0xFF) << 8)); break;
    case 12: h()[11] = static_cast<uint16_t>((h()[11] & 0xFF00) | (v & 0xFF)); break;
    // The value is ignored, but the checksum is still recomputed, which brings it up to date after
    // pk_zero has changed the header.
    case 13: break;  // the stored checksum is always the computed one
    case 14:
        h()[13] = hi;
        h()[14] = lo;
        break;
    case 15:
        h()[15] = hi;
        h()[16] = lo;
        break;
    default: DIRA_printf("SetField: No such field\n"); return 2;
    }
    update_checksum();
    return 1;
}

int pk_set_mac_addr(int which, int hi32, int lo16)
{
    // Address 1 starts at h0 and address 2 at h3; hi32 holds the first four bytes and lo16 the
    // last two.
    int base = which == 1 ? 0 : which == 2 ? 3 : -1;
    if (base < 0)
        return 2;
    const uint32_t v = static_cast<uint32_t>(hi32);
    h()[base] = static_cast<uint16_t>(v >> 16);
    h()[base + 1] = static_cast<uint16_t>(v);
    h()[base + 2] = static_cast<uint16_t>(lo16);
    return 1;
}

int pk_get_field(int field_id)
{
    // Widened to unsigned before the shift, since a halfword of 0x8000 or more would overflow a
    // signed int. Such a pair comes back negative.
    auto pair = [](int k) { return static_cast<int>((static_cast<uint32_t>(h()[k]) << 16) | h()[k + 1]); };
    switch (field_id) {
    case 1: return pair(0);
    case 2: return h()[2];
    case 3: return pair(3);
    case 4: return h()[5];
    case 5: return h()[6];
    case 6: return h()[7];
    // The field a script sets as the IP total length reads back as the
    // same halfword, so that a get after a set returns what was set.
    case 7: return h()[8];
    case 8: return h()[9];
    case 11: return h()[11] >> 8;
    case 12: return h()[11] & 0xFF;
    case 13: return h()[12];
    case 14: return pair(13);
    case 15: return pair(15);
    default: DIRA_printf("GetField: No such field\n"); return 2;
    }
}

int pk_fopen(const char* fname, const char* mode)
{
    Generator& g = gen();
    if (g.slots_used >= FILE_SLOTS)
        return -2;
    FILE* f = std::fopen(fname ? fname : "", mode ? mode : "");
    if (!f) {
        DIRA_printf("Problem in creating output file: %s\n", std::strerror(errno));
        return -1;
    }
    // The slot is taken only after a successful open, so a failed one uses up none of the 64.
    g.files[g.slots_used] = f;
    return g.slots_used++;
}

int pk_fclose(int fileptr)
{
    if (!slot_open(fileptr))
        return 1;
    int r = std::fclose(gen().files[fileptr]);
    // Cleared even when fclose reports an error, because the stream may not be used again after
    // that call.
    gen().files[fileptr] = nullptr;
    return r;
}

int pk_write(int fileptr)
{
    if (!slot_open(fileptr))
        return 1;
    Generator& g = gen();
    FILE* f = g.files[fileptr];
    if (g.header)
        std::fprintf(f, "packet id: %d\nsize: %d\ndata bytes 0-7:\n", g.packet_id, g.packet.size);
    packet_lines([f](const char* line) { std::fputs(line, f); });
    std::fputs("\n", f);
    // The file is written in place and flushed a packet at a time, so that
    // it can be read as the run goes; a packet the disk did not take is an
    // error of the run.
    if (std::fflush(f) != 0 || std::ferror(f)) {
        sim_error("Problem in writing output file: %s\n", std::strerror(errno));
        // The error flag of a stream is sticky; left set, it would make later packets that were
        // written well count as failed.
        std::clearerr(f);
        return 0;
    }
    return 1;
}

void print_help()
{
    static const char* const lines[] = {
        "\n",
        "***PkGen command-line functions:\n\n",
        "pk_create(byte_size);               // create an IP packet with good checksum\n",
        "pk_show();                          // show packet just created\n",
        "pk_zero(start_hw, count_hw);        // zero count_hw halfwords\n",
        "pk_endian_swap();                   // endian swap all ints in packet\n",
        "pk_set_field(field_id, value);      // set field value\n",
        "\tField Ids are defined by @pkgen_fields.h\n",
        "\tvalid fields:\n",
        "\t\tMAC_DA_BYTES_01, MAC_DA_BYTES_25, MAC_SA_BYTES_01, MAC_SA_BYTES_25,\n",
        "\t\tMAC_PROTOCOL_LEN, ETHER_PROTOCOL,\n",
        "\t\tIP_VERSION, IP_TOTAL_LEN, IP_ID, IP_FLAGS, IP_FRAG, IP_TIME_TO_LIVE,\n",
        "\t\tIP_PROTOCOL, IP_CHECKSUM, IP_SA, IP_DA, ZP_PROTOCOL\n",
        "\tnote: each time an IP field is changed, a new checksum is generated\n",
        "pk_get_field(field_id);             // return field value\n",
        "pk_fopen(fname, mode);              // open a file, return an int file pointer\n",
        "pk_fclose(fileptr);                 // close file\n",
        "pk_write(fileptr);                  // write a packet to a file\n",
    };
    variants::print_lines(lines);
}

bool pkgen_model_initialize()
{
    using variants::register_function;
    // Registration stops at the first refusal, with the earlier functions already registered.
    return register_function("pk_create", pk_create) && register_function("pk_show", pk_show) &&
           register_function("pk_zero", pk_zero) && register_function("pk_endian_swap", pk_endian_swap) &&
           register_function("pk_set_field", pk_set_field) &&
           register_function("pk_set_mac_addr", pk_set_mac_addr) &&
           register_function("pk_get_field", pk_get_field) && register_function("pk_fopen", pk_fopen) &&
           register_function("pk_fclose", pk_fclose) && register_function("pk_write", pk_write);
}

void reset_for_test()
{
    Generator& g = gen();
    // Files are closed first, since the assignment below overwrites the only pointers to them.
    for (FILE*& f : g.files)
        if (f) {
            std::fclose(f);
            f = nullptr;
        }
    g = Generator{};
}

}  // namespace pkgen
