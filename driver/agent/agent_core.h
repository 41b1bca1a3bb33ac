// The board agent's core: what a board's debug agent does for each
// procedure, over a board model of six microengines. The transports of the
// agent (ONC RPC, the framed link, the TSRV stand-in) decode requests, call
// these methods and encode the answers; another board (a simulated chip)
// comes in as a subclass that overrides them.
//
// The model executes no microcode: a running engine's contexts stay at
// their program counters. A context that sits on one of its breakpoints
// when its engine starts or resumes stops there and reports the hit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dbgagent {

// Status codes the agent answers with.
enum : int32_t {
    st_ok = 0,
    st_failed = 0x8100,
    st_bp_exists = 0x8102,
    st_full = 0x8103,
    st_bad_address = 0x8104,
    st_running = 0x8107,
    st_bad_image = 0x8201,
};

constexpr int engines = 6;
constexpr int contexts = 4;
constexpr uint32_t ustore_words = 2048;
constexpr uint32_t fill_word = 0xE00C0004;  // ctx_arb[kill]
constexpr int gprs_per_bank = 16;           // context-relative
constexpr int xfers_per_kind = 8;           // context-relative
constexpr int max_breakpoints = 64;

struct Breakpoint {
    uint16_t id = 0;
    uint16_t ctxMask = 0;
    uint16_t uAddr = 0;
    uint8_t uEng = 0;
    uint32_t usrData = 0;
    uint32_t onCtxMask = 0;
    uint32_t uEngMask = 0;
};

struct EngineStatus {
    uint8_t state, ctx, enables, breakId;
    uint16_t pc;
};

enum class Xfer { sram_wr, sdram_wr, sram_rd, sdram_rd };

// Called (outside the core's lock) for every breakpoint hit.
using HitSink = std::function<void(uint16_t id, uint8_t uEng, uint8_t ctx, uint32_t usrData)>;

enum Origin { origin_rpc = 1, origin_link = 2, origin_tsrv = 3 };

class AgentCore {
public:
    AgentCore();
    virtual ~AgentCore() = default;

    // Each front end (origin) has its own sink; hits go to the front end
    // through which the current debug context was opened.
    void set_hit_sink(int origin, HitSink sink);

    // Debug context: a non-zero handle, or 0 when refused.
    virtual int32_t init_lib(int origin, const std::string& host, const std::vector<uint16_t>& starts,
                             const std::vector<uint16_t>& sizes);
    virtual int32_t dele_lib(int32_t handle);
    virtual bool handle_ok(int32_t handle) const;
    virtual std::string host() const;

    virtual int32_t reset_ueng(uint32_t mask, uint32_t value);
    virtual int32_t clr_reset_ueng(uint32_t mask);
    virtual int32_t start_ueng(uint32_t mask);
    virtual int32_t pause_ueng(uint32_t mask, uint32_t delay);
    virtual int32_t resume_ueng(uint32_t mask);
    virtual int32_t is_ueng_active(uint32_t mask);
    virtual int32_t get_active_uengs(uint32_t mask);

    virtual int32_t get_uthread_pc(uint32_t uEng, uint32_t ctx, uint32_t* upc);
    virtual int32_t set_uthreads_pc(uint32_t mask, uint32_t ctxMask, uint32_t upc);
    virtual int32_t set_ueng_pcs(uint32_t uEng, const std::vector<uint32_t>& pcs);
    virtual int32_t get_ueng_pcs(uint32_t uEng, uint32_t pcs[4]);

    virtual int32_t get_uwords(uint32_t uEng, uint32_t addr, uint32_t cnt, std::vector<uint32_t>* out);
    virtual int32_t set_uwords(uint32_t mask, uint32_t addr, const std::vector<uint32_t>& words);

    virtual int32_t write_mem(uint32_t addr, const std::vector<uint32_t>& words);
    virtual int32_t read_mem(uint32_t addr, uint32_t count, std::vector<uint32_t>* out);
    virtual int32_t get_csr(uint32_t addr, uint32_t* value);
    virtual int32_t set_csr(uint32_t addr, uint32_t value);

    virtual int32_t put_gpr(uint32_t uEng, uint32_t ctx, uint32_t bank, uint32_t reg,
                            const std::vector<uint32_t>& w);
    virtual int32_t get_gpr(uint32_t uEng, uint32_t ctx, uint32_t bank, uint32_t reg, uint32_t cnt,
                            std::vector<uint32_t>* out);
    virtual int32_t put_xfer(Xfer kind, uint32_t uEng, uint32_t ctx, uint32_t reg,
                             const std::vector<uint32_t>& w);
    virtual int32_t get_xfer(Xfer kind, uint32_t uEng, uint32_t ctx, uint32_t reg, uint32_t cnt,
                             std::vector<uint32_t>* out);

    // The assigned id in *id.
    virtual int32_t set_breakpoint(const Breakpoint& bp, uint32_t* id);
    virtual int32_t show_breakpoints(uint32_t mask, std::vector<Breakpoint>* out);
    virtual int32_t clear_all_breakpoints(uint32_t mask);
    virtual int32_t clear_breakpoint(int32_t id);

    virtual int32_t get_ueng_status(uint32_t uEng, EngineStatus* st);
    virtual int32_t hop_ueng(uint32_t* inout, uint32_t value);
    virtual int32_t define_free_ustore(uint32_t mask, uint32_t start, uint32_t size);
    virtual int32_t update_free_ustore(uint32_t mask);
    virtual int32_t write_fifo_tx(uint8_t a, uint32_t b, const std::vector<uint32_t>& words, uint32_t n,
                                  uint32_t d);
    virtual int32_t read_fifo_rx(uint8_t a, uint32_t b, uint32_t n, std::vector<uint32_t>* out);
    virtual int32_t get_sys_mem_size(uint32_t out[5]);

    virtual int32_t cntl_init_uof(const std::vector<uint8_t>& image);
    virtual int32_t cntl_reset(uint32_t a, uint32_t b, uint32_t c);
    virtual int32_t cntl_pause(uint32_t a, uint32_t b, uint32_t c);
    virtual int32_t cntl_resume(uint32_t a, uint32_t b);
    virtual int32_t cntl_start(uint32_t a, uint32_t b);
    virtual int32_t cntl_hop(uint32_t* inout, uint32_t b, uint32_t c);

private:
    struct Engine {
        std::vector<uint32_t> ustore = std::vector<uint32_t>(ustore_words, fill_word);
        bool running = false;
        bool in_reset = true;
        uint32_t pc[contexts] = {};
        uint32_t gpr[2][contexts][gprs_per_bank] = {};
        uint32_t xfer[4][contexts][xfers_per_kind] = {};
        uint16_t free_start = 0, free_size = 0;
        uint8_t last_ctx = 0;
        uint8_t break_id = 0xFF;
    };
    struct Hit {
        uint16_t id;
        uint8_t uEng, ctx;
        uint32_t usrData;
    };

    bool engine_running(uint32_t uEng) const { return uEng < engines && eng_[uEng].running; }
    // Starts the engines of mask; a context parked on a breakpoint stops
    // its engine again and yields a hit.
    void run_engines(uint32_t mask, std::vector<Hit>* hits);
    void report(const std::vector<Hit>& hits);

    mutable std::mutex m_;
    std::map<int, HitSink> sinks_;
    int origin_ = 0;
    Engine eng_[engines];
    std::map<uint32_t, uint32_t> mem_;  // word-aligned byte address -> word
    Breakpoint bps_[max_breakpoints];
    bool bp_used_[max_breakpoints] = {};
    int32_t handle_ = 0;
    int32_t next_handle_ = 0x4000;
    std::string host_;
    std::vector<uint8_t> image_;
};

// CRC-16 of the object images (polynomial 0x1021, initial 0), table-driven.
uint16_t image_crc16(const uint8_t* data, std::size_t n);

}  // namespace dbgagent
