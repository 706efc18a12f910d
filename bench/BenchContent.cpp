// stillcast_bench_content: moving content for the recording benchmark. One window over the
// whole root: coloured tiles whose colours travel across the top half, a bouncing square, text
// scrolling smoothly in the bottom half, and the pointer circling the middle of the screen, all
// redrawn at a fixed rate. What is drawn depends only on the tick number, so every recorder in
// a run sees the same kind of picture. The tick number is drawn as a row of black and white
// squares at (0, 0) and (640, 360), the corners of the cases' regions, so that frames of two
// recordings can be matched by the picture they show; each tick is drawn under a server grab, so
// no recorder sees half of one.
//
//   stillcast_bench_content [--display :N] [--rate HZ] [--scene motion|still|corner]
//
// Scenes: motion (the above); still (the same screen drawn once, with the pointer resting, and
// nothing drawn after); corner (the still screen with a terminal-like area in its bottom right
// corner, kCornerWidth x kCornerHeight, where a new line of text scrolls the area up by one line
// every kCornerTicksPerLine ticks).
//
// Runs until SIGINT or SIGTERM.
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Drawn by the server from a few requests a tick, so the client costs next to nothing and the
// X server's share stays small beside the recorder's.
constexpr int kTileSize = 40;
constexpr int kSquareSize = 160;
constexpr int kScrollPixelsPerTick = 2;
constexpr int kPointerRadius = 120;
// the tick code: kTickBits squares of kTickSquare pixels, the lowest bit first, white for a one
constexpr int kTickBits = 24;
constexpr int kTickSquare = 16;
constexpr int kCornerWidth = 640;
constexpr int kCornerHeight = 360;
constexpr int kCornerTicksPerLine = 3; // 20 lines a second at 60 Hz: a busy build log

// set by the signal handler: a lock-free atomic is safe there
std::atomic<bool> g_stop { false };

void onSignal(int)
{
    g_stop = true;
}

uint32_t rgb(double r, double g, double b)
{
    const auto channel = [](double v) { return uint32_t(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

// A 24-bit TrueColor root (Xvfb's) takes the RGB value as its pixel.
uint32_t hue(double h)
{
    h -= std::floor(h);
    const double r = std::abs(h * 6 - 3) - 1, g = 2 - std::abs(h * 6 - 2),
                 b = 2 - std::abs(h * 6 - 4);
    return rgb(r, g, b);
}

std::string lineText(long number, int columns)
{
    static const char *const kWords[] = { "frame", "deadline", "encoder", "region", "cursor",
        "queue", "packet", "muxer", "sound", "monitor", "pixel", "stride", "buffer", "trailer" };
    std::string text = std::to_string(number) + ":";
    unsigned state = unsigned(number) * 2654435761u;
    while (int(text.size()) < columns) {
        state = state * 1103515245u + 12345u;
        text += ' ';
        text += kWords[(state >> 16) % (sizeof kWords / sizeof *kWords)];
    }
    text.resize(size_t(columns));
    return text;
}

timespec toTimespec(std::chrono::nanoseconds ns)
{
    return timespec { time_t(ns.count() / 1000000000), long(ns.count() % 1000000000) };
}

} // namespace

int main(int argc, char **argv)
{
    std::string display;
    double rate = 60;
    std::string scene = "motion";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--display" && i + 1 < argc)
            display = argv[++i];
        else if (arg == "--rate" && i + 1 < argc)
            rate = std::atof(argv[++i]);
        else if (arg == "--scene" && i + 1 < argc)
            scene = argv[++i];
        else {
            std::fprintf(stderr,
                "usage: %s [--display :N] [--rate HZ] [--scene motion|still|corner]\n", argv[0]);
            return 2;
        }
    }
    if (scene != "motion" && scene != "still" && scene != "corner") {
        std::fprintf(
            stderr, "bench_content: unknown scene %s (motion, still, corner)\n", scene.c_str());
        return 2;
    }
    const bool moving = scene == "motion";
    if (!(rate > 0 && rate <= 240)) {
        std::fprintf(stderr, "bench_content: the rate must be between 0 and 240 Hz\n");
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    xcb_connection_t *c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_content: cannot connect to the X display %s\n",
            display.empty() ? "$DISPLAY" : display.c_str());
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const int patternHeight = height / 2;
    const int textTop = patternHeight, textHeight = height - patternHeight;

    // override-redirect: no window manager is needed, and nothing moves it
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t windowValues[] = { 0x101010, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, uint16_t(width),
        uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, windowValues);
    xcb_map_window(c, window);

    // the server's own "fixed" font, there without any font package
    const xcb_font_t font = xcb_generate_id(c);
    xcb_void_cookie_t fontCookie = xcb_open_font_checked(c, font, 5, "fixed");
    if (xcb_generic_error_t *error = xcb_request_check(c, fontCookie)) {
        std::fprintf(stderr, "bench_content: the X server has no \"fixed\" font\n");
        std::free(error);
        return 1;
    }
    const xcb_gcontext_t fill = xcb_generate_id(c);
    xcb_create_gc(c, fill, window, 0, nullptr);
    const xcb_gcontext_t text = xcb_generate_id(c);
    const uint32_t textValues[] = { 0xe8e8e8, 0x101010, font, 0 };
    xcb_create_gc(c, text, window,
        XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT | XCB_GC_GRAPHICS_EXPOSURES,
        textValues);
    const int charWidth = 6, lineHeight = 13, ascent = 10; // of "fixed" (6x13)
    const int columns = width / charWidth;
    const int ticksPerLine = std::max(1, lineHeight / kScrollPixelsPerTick);

    const auto period = std::chrono::nanoseconds(std::llround(1e9 / rate));
    timespec startTs {};
    clock_gettime(CLOCK_MONOTONIC, &startTs);
    const std::chrono::nanoseconds start
        = std::chrono::seconds(startTs.tv_sec) + std::chrono::nanoseconds(startTs.tv_nsec);
    long lineNumber = 0;
    long cornerLine = 0;
    for (long tick = 0; !g_stop; ++tick) {
        // the still scenes: one full screen first (text to the top), then only the corner
        if (!moving && tick > 0) {
            if (scene == "corner" && tick % kCornerTicksPerLine == 0) {
                const int left = width - kCornerWidth, top = height - kCornerHeight;
                xcb_copy_area(c, window, window, text, int16_t(left), int16_t(top + lineHeight),
                    int16_t(left), int16_t(top), uint16_t(kCornerWidth),
                    uint16_t(kCornerHeight - lineHeight));
                const uint32_t background = 0x101010;
                xcb_change_gc(c, fill, XCB_GC_FOREGROUND, &background);
                const xcb_rectangle_t freed { int16_t(left), int16_t(height - lineHeight),
                    uint16_t(kCornerWidth), uint16_t(lineHeight) };
                xcb_poly_fill_rectangle(c, window, fill, 1, &freed);
                const std::string line
                    = "$ " + lineText(cornerLine++, kCornerWidth / charWidth - 2);
                xcb_image_text_8(c, uint8_t(std::min<size_t>(line.size(), 255)), window, text,
                    int16_t(left), int16_t(height - lineHeight + ascent), line.c_str());
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            }
            const timespec due = toTimespec(start + period * (tick + 1));
            int slept;
            do
                slept = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            while (slept == EINTR && !g_stop);
            continue;
        }
        const double t = double(tick) / rate;
        xcb_grab_server(c);
        // the tiles: a colour wave moving diagonally
        const int columnsOfTiles = (width + kTileSize - 1) / kTileSize;
        const int rowsOfTiles = (patternHeight + kTileSize - 1) / kTileSize;
        for (int row = 0; row < rowsOfTiles; ++row) {
            std::vector<xcb_rectangle_t> rects;
            for (int column = 0; column < columnsOfTiles; ++column) {
                const uint32_t colour = hue((column + row) / 48.0 + t * 0.25);
                xcb_change_gc(c, fill, XCB_GC_FOREGROUND, &colour);
                const xcb_rectangle_t r { int16_t(column * kTileSize), int16_t(row * kTileSize),
                    uint16_t(kTileSize),
                    uint16_t(std::min(kTileSize, patternHeight - row * kTileSize)) };
                xcb_poly_fill_rectangle(c, window, fill, 1, &r);
            }
        }
        // the square bouncing over the tiles
        const double phaseX = std::fmod(t * 0.37, 2.0), phaseY = std::fmod(t * 0.53, 2.0);
        const int squareX = int((phaseX < 1 ? phaseX : 2 - phaseX) * (width - kSquareSize));
        const int squareY = int((phaseY < 1 ? phaseY : 2 - phaseY) * (patternHeight - kSquareSize));
        const uint32_t white = 0xffffff;
        xcb_change_gc(c, fill, XCB_GC_FOREGROUND, &white);
        const xcb_rectangle_t square { int16_t(squareX), int16_t(squareY), uint16_t(kSquareSize),
            uint16_t(kSquareSize) };
        xcb_poly_fill_rectangle(c, window, fill, 1, &square);

        // the text moves up a little every tick; a new line enters at the bottom
        xcb_copy_area(c, window, window, text, 0, int16_t(textTop + kScrollPixelsPerTick), 0,
            int16_t(textTop), uint16_t(width), uint16_t(textHeight - kScrollPixelsPerTick));
        const uint32_t background = 0x101010;
        xcb_change_gc(c, fill, XCB_GC_FOREGROUND, &background);
        const xcb_rectangle_t freed { 0, int16_t(height - kScrollPixelsPerTick), uint16_t(width),
            uint16_t(kScrollPixelsPerTick) };
        xcb_poly_fill_rectangle(c, window, fill, 1, &freed);
        for (int filled = moving ? 0 : textHeight / lineHeight; filled > 0; --filled) {
            // a still screen starts full of text rather than with one line at the bottom
            const std::string line = lineText(lineNumber++, std::min(columns, 255));
            xcb_image_text_8(c, uint8_t(line.size()), window, text, 0,
                int16_t(height - filled * lineHeight + ascent), line.c_str());
        }
        if (moving && tick % ticksPerLine == 0) {
            const std::string line = lineText(lineNumber++, columns);
            const int baseline = height - lineHeight + ascent;
            // a request takes at most 255 characters
            for (size_t from = 0; from < line.size(); from += 255) {
                const std::string part = line.substr(from, 255);
                xcb_image_text_8(c, uint8_t(part.size()), window, text,
                    int16_t(int(from) * charWidth), int16_t(baseline), part.c_str());
            }
        }

        // the pointer circles the middle of the screen, inside every region the bench records
        const double angle = t * 2.0;
        xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0,
            int16_t(width / 2 + int(kPointerRadius * std::cos(angle))),
            int16_t(height / 2 + int(kPointerRadius * std::sin(angle))));
        // the tick's code, last, at the corners of the regions recorded
        for (const int originX : { 0, 640 }) {
            const int originY = originX ? 360 : 0;
            for (int bit = 0; bit < kTickBits; ++bit) {
                const uint32_t colour = (tick >> bit & 1) ? 0xffffff : 0x000000;
                xcb_change_gc(c, fill, XCB_GC_FOREGROUND, &colour);
                const xcb_rectangle_t r { int16_t(originX + bit * kTickSquare), int16_t(originY),
                    uint16_t(kTickSquare), uint16_t(kTickSquare) };
                xcb_poly_fill_rectangle(c, window, fill, 1, &r);
            }
        }
        xcb_ungrab_server(c);
        // a round trip: the tick is drawn before the next one is asked for, so a busy server
        // slows the content instead of queueing ticks
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "bench_content: the X connection was lost\n");
            return 1;
        }

        // the next tick at its absolute time, so that a slow one does not shift the rest
        const timespec due = toTimespec(start + period * (tick + 1));
        int slept;
        do
            slept = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        while (slept == EINTR && !g_stop);
    }
    xcb_disconnect(c);
    return 0;
}
