// stillcast_bench_flashbeep: a white flash on the screen and a beep on the system sound at the
// same moment, every few seconds, for measuring how far apart a recording puts them.
//
//   stillcast_bench_flashbeep [--display :N] [--sink NAME] [--every S]
//
// The screen is black. At each moment (every S seconds on the monotonic clock, 5 by default,
// the first 3 s after the start) the whole screen turns white for 0.3 s, and a 1 kHz beep of
// 0.1 s starts in the sink (the default one unless named). While it is white, a strip of blocks
// in the top-left corner spells, in binary, the milliseconds since the moment, redrawn about
// every millisecond: a recorded picture thus tells when, relative to the flash's start, it was
// taken, to a millisecond rather than to a frame. The strip is 16 blocks of 40x40 px: block 0
// is always white while the flash lasts, blocks 1-10 are bits 0-9 of the milliseconds.
//
// The beep is placed by sample count, from when the sink says a written sample will be heard
// (the median of the last estimates), so it is heard at the flash's moment to about a ms.
// Runs until SIGINT or SIGTERM.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 40;
constexpr int kBlocks = 16;
constexpr int kCodeBits = 10;
constexpr double kFlashSeconds = 0.3;
constexpr double kBeepSeconds = 0.1;
constexpr double kBeepHz = 1000;
constexpr int kRate = 48000;
constexpr int kChunkFrames = kRate / 200; // 5 ms a write
constexpr double kFirstMomentAfter = 3.0;

std::atomic<bool> g_stop { false };

void onSignal(int)
{
    g_stop = true;
}

int64_t nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepUntil(int64_t ns)
{
    const timespec due { time_t(ns / 1000000000), long(ns % 1000000000) };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR && !g_stop) { }
}

// Writes silence and the beeps into the sink, each beep starting at its moment.
void playBeeps(const std::string &sink, int64_t firstNs, int64_t everyNs, std::string *error)
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, kRate, 2 };
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    // half a second queued: a player kept off the processor by a busy machine must not let the
    // sink run dry, which would move every later sample (and beep) by the gap
    attr.tlength = uint32_t(pa_usec_to_bytes(500000, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int code = 0;
    pa_simple *stream = pa_simple_new(nullptr, "stillcast_bench_flashbeep", PA_STREAM_PLAYBACK,
        sink.empty() ? nullptr : sink.c_str(), "beeps", &spec, nullptr, &attr, &code);
    if (!stream) {
        *error = std::string("the sound server: ") + pa_strerror(code);
        g_stop = true;
        return;
    }
    std::vector<float> chunk(size_t(kChunkFrames) * 2);
    std::deque<double> anchors; // estimates of when frame 0 is heard, ns
    int64_t written = 0;
    int64_t beep = -1; // the frame the next beep starts at, once known
    int64_t moment = 0;
    int unsteady = 0;
    while (!g_stop) {
        code = 0;
        const pa_usec_t latency = pa_simple_get_latency(stream, &code);
        if (code == 0 && written > kRate / 2) {
            // what is written now is heard after the latency
            anchors.push_back(
                double(nowNs()) + double(latency) * 1000.0 - double(written) * 1e9 / kRate);
            if (anchors.size() > 101)
                anchors.pop_front();
        }
        if (beep < 0 && anchors.size() >= 101) {
            std::vector<double> sorted(anchors.begin(), anchors.end());
            std::sort(sorted.begin(), sorted.end());
            const double anchor = sorted[sorted.size() / 2];
            // the middle half of the estimates within 2 ms: no gap in the sound among them
            if (sorted[sorted.size() * 3 / 4] - sorted[sorted.size() / 4] > 2e6) {
                if (++unsteady % 200 == 1)
                    std::fprintf(stderr, "bench_flashbeep: the sink's timing is unsteady\n");
                goto write;
            }
            while (firstNs + moment * everyNs < anchor + double(written) * 1e9 / kRate + 20e6)
                ++moment; // a moment too close to place exactly is left out
            beep = std::llround((double(firstNs + moment * everyNs) - anchor) * kRate / 1e9);
        }
    write:
        for (int i = 0; i < kChunkFrames; ++i) {
            const int64_t frame = written + i;
            float value = 0;
            if (beep >= 0 && frame >= beep && frame < beep + int64_t(kBeepSeconds * kRate))
                value = float(0.5 * std::sin(2 * M_PI * kBeepHz * double(frame - beep) / kRate));
            chunk[size_t(i) * 2] = chunk[size_t(i) * 2 + 1] = value;
        }
        written += kChunkFrames;
        if (beep >= 0 && written >= beep + int64_t(kBeepSeconds * kRate)) {
            beep = -1; // the next one is placed by a fresh median
            ++moment;
        }
        if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &code) < 0) {
            *error = std::string("the sound server: ") + pa_strerror(code);
            g_stop = true;
            break;
        }
    }
    pa_simple_free(stream);
}

} // namespace

int main(int argc, char **argv)
{
    std::string display, sink;
    double every = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--display" && i + 1 < argc)
            display = argv[++i];
        else if (arg == "--sink" && i + 1 < argc)
            sink = argv[++i];
        else if (arg == "--every" && i + 1 < argc)
            every = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--display :N] [--sink NAME] [--every S]\n", argv[0]);
            return 2;
        }
    }
    if (!(every >= 1 && every <= 3600)) {
        std::fprintf(stderr, "bench_flashbeep: --every must be between 1 and 3600 s\n");
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    xcb_connection_t *c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_flashbeep: cannot connect to the X display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t windowValues[] = { 0x000000, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, uint16_t(width),
        uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, windowValues);
    xcb_map_window(c, window);
    // the strip is drawn off screen and copied in one request, so a grab never sees half of it
    const xcb_pixmap_t strip = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, strip, window, kBlock * kBlocks, kBlock);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t gcValues[] = { 0, 0 };
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    const auto fill = [&](xcb_drawable_t where, uint32_t colour, xcb_rectangle_t r) {
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        xcb_poly_fill_rectangle(c, where, gc, 1, &r);
    };
    const auto sync
        = [&] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    fill(window, 0, { 0, 0, uint16_t(width), uint16_t(height) });
    sync();

    const int64_t everyNs = std::llround(every * 1e9);
    const int64_t firstNs = nowNs() + int64_t(kFirstMomentAfter * 1e9);
    std::string soundError;
    std::thread sound(playBeeps, sink, firstNs, everyNs, &soundError);
    for (int64_t k = 0; !g_stop; ++k) {
        const int64_t momentNs = firstNs + k * everyNs;
        sleepUntil(momentNs);
        if (g_stop)
            break;
        fill(window, 0xffffff, { 0, 0, uint16_t(width), uint16_t(height) });
        for (int64_t t = nowNs(); t < momentNs + int64_t(kFlashSeconds * 1e9) && !g_stop;
             t = nowNs()) {
            const int ms = int((t - momentNs) / 1000000);
            fill(strip, 0, { 0, 0, uint16_t(kBlock * kBlocks), uint16_t(kBlock) });
            std::vector<xcb_rectangle_t> ones { { 0, 0, kBlock, kBlock } };
            for (int bit = 0; bit < kCodeBits; ++bit) {
                if (ms >> bit & 1)
                    ones.push_back({ int16_t((bit + 1) * kBlock), 0, kBlock, kBlock });
            }
            const uint32_t white = 0xffffff;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &white);
            xcb_poly_fill_rectangle(c, strip, gc, uint32_t(ones.size()), ones.data());
            xcb_copy_area(c, strip, window, gc, 0, 0, 0, 0, kBlock * kBlocks, kBlock);
            sync();
            sleepUntil(t + 1000000);
        }
        fill(window, 0, { 0, 0, uint16_t(width), uint16_t(height) });
        sync();
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "bench_flashbeep: the X connection was lost\n");
            g_stop = true;
        }
    }
    g_stop = true;
    sound.join();
    xcb_disconnect(c);
    if (!soundError.empty()) {
        std::fprintf(stderr, "bench_flashbeep: %s\n", soundError.c_str());
        return 1;
    }
    return 0;
}
