// The window frontend: the machine's picture in an SDL window at the pace of
// real time, keys from SDL, the bell through SDL audio.
#include "frontends/frontends.h"
#include "frontends/window/window_keys.h"
#include "host/files/disk_files.h"
#include "toolkit/clock/realtime.h"
#include "toolkit/files/run_error_log.h"
#include "toolkit/picture/picture.h"
#include "toolkit/picture/screen_text.h"
#include "toolkit/picture/sharp_scale.h"
#include "toolkit/picture/shown_picture.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The most key bytes one SDL event makes: a text event of 32 bytes.
constexpr size_t kMostKeyBytesOfEvent = 32;

// The longest one wait for events lasts; the wait goes on after it.
constexpr int64_t kLongestWaitMs = 3'600'000;

// The PC speaker's beep for the bell.
constexpr int kBeepRate = 44100;
constexpr int kBeepHz = 904;
constexpr int kBeepSamples = kBeepRate / 3;
// The sound is open only while a beep plays (an open device, and ALSA's
// look for new ones, wake the process many times a second): from the bell
// to this long after the beep's end, which leaves the last buffer time to go.
constexpr int64_t kBeepNs = 1'000'000'000 / 3;
constexpr int64_t kSoundTailNs = 150'000'000;

// The sound libraries under SDL print their own complaints when a machine
// has no sound card; a missing bell is not worth a word, so those go to
// /dev/null while the device is looked for.
struct QuietStderr {
    int saved = dup(STDERR_FILENO);
    QuietStderr() {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }
};


struct WindowHost : Host {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // the picture at its size in the window
    SharpScale scale;
    SDL_AudioDeviceID audio = 0;
    bool noSound = false;  // the machine has none: no bell
    int64_t soundUntilNs = 0;
    std::vector<int16_t> beep;

    RealTimeClock clock;

    ShownPicture shown;
    bool closed = false;
    bool awaitingKey = false;  // the program changes nothing until a key or its moment

    // Puts the picture up, its rows [first, end) changed since the last
    // time, scaled sharply to its place in the window's pixels.
    void Present(int first = 0, int end = kPictureHeight) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        const SDL_Rect dest = PictureRect(w, h);
        if (!texture || dest.w != scale.width() || dest.h != scale.height()) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, dest.w, dest.h);
            if (!texture) return;
            scale.Resize(dest.w, dest.h);
            first = 0;
            end = kPictureHeight;
        }
        int top = 0, bottom = 0;
        scale.Update(shown.picture(), first, end, top, bottom);
        if (bottom > top) {
            const SDL_Rect rows{0, top, scale.width(), bottom - top};
            SDL_UpdateTexture(texture, &rows, scale.pixels().data() + size_t(top) * size_t(scale.width()),
                              scale.width() * int(sizeof(uint32_t)));
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &dest);
        SDL_RenderPresent(renderer);
    }

    void ToggleFullScreen() {
        const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    void Handle(Machine& m, const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: closed = true; break;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = e.key.keysym.sym;
            const uint16_t mod = e.key.keysym.mod;
            if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT)) {
                if (!e.key.repeat) ToggleFullScreen();
                break;
            }
            for (uint8_t b : KeyBytesOfKey(key, mod)) m.keyboard.push_back(b);
            break;
        }
        case SDL_TEXTINPUT:
            for (uint8_t b : KeyBytesOfText(e.text.text)) m.keyboard.push_back(b);
            break;
        case SDL_WINDOWEVENT:
            if (!shown.empty() && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                              e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                Present();
            break;
        default: break;
        }
    }

    // While the keyboard has no room for what one key event can bring (a
    // text event is up to 32 bytes), key events wait in SDL's own queue and
    // only the others are taken.
    void Pump(Machine& m) {
        SDL_Event e;
        if (m.keyboard.Room() >= kMostKeyBytesOfEvent) {
            while (m.keyboard.Room() >= kMostKeyBytesOfEvent && SDL_PollEvent(&e)) Handle(m, e);
        } else {
            SDL_PumpEvents();
            while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_KEYDOWN - 1) > 0 ||
                   SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_LASTEVENT) > 0)
                Handle(m, e);
        }
    }

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        AdvanceInRealTime(clock, m, until, wakeOnKey, [&](int64_t timeoutNs) { CheckEvents(m, timeoutNs); });
    }

    bool AwaitKey(Machine& m, uint64_t until) override {
        PresentFrame(m);
        awaitingKey = true;
        Advance(m, until, true);
        awaitingKey = false;
        return true;
    }

    // Waits up to `timeoutNs` for an event, takes what came, and ends the
    // run once the window is closed. With the keyboard full, key events
    // would only wait in SDL's queue, so the wait is a short sleep instead.
    // While the program waits for a key, only the blink changes the picture:
    // the wait ends when it turns, and the next one shows it.
    void CheckEvents(Machine& m, int64_t timeoutNs) {
        if (awaitingKey) {
            PresentFrame(m);
            if (PictureBlinks(m)) {
                const uint64_t turn = NextBlinkTurn(m.clock), real = clock.RealDots(clock.now());
                timeoutNs = std::min(timeoutNs, turn > real ? NsOfDots(turn - real) : 0);
            }
        }
        const int64_t sound = SoundDeadline();
        if (sound != INT64_MAX) timeoutNs = std::clamp<int64_t>(sound - clock.now(), 0, timeoutNs);
        if (timeoutNs > 0) {
            const int ms = int(std::min<int64_t>((timeoutNs + 999'999) / 1'000'000, kLongestWaitMs));
            if (m.keyboard.Room() >= kMostKeyBytesOfEvent) SDL_WaitEventTimeout(nullptr, ms);
            else SDL_Delay(Uint32(std::min(ms, 4)));
        }
        Pump(m);
        if (closed) StopRun(0);
    }

    void PresentFrame(const Machine& m) override {
        if (shown.Update(m)) Present(shown.firstChangedRow(), shown.endChangedRow());
    }

    void RunErrorStop(const Machine&, const RunErrorReport& e) override { LogRunError(e); }

    void Bell(const Machine&) override {
        if (!audio) OpenSound();
        if (!audio) return;
        SDL_ClearQueuedAudio(audio);
        SDL_QueueAudio(audio, beep.data(), Uint32(beep.size() * sizeof(int16_t)));
        soundUntilNs = clock.now() + kBeepNs + kSoundTailNs;
    }

    void OpenSound() {
        if (noSound) return;
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            noSound = true;
            return;
        }
        SDL_AudioSpec want{};
        want.freq = kBeepRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!audio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            noSound = true;
            return;
        }
        beep.resize(kBeepSamples);
        for (int i = 0; i < kBeepSamples; ++i)
            beep[size_t(i)] = int16_t((i * 2 * kBeepHz / kBeepRate) % 2 ? -4000 : 4000);
        SDL_PauseAudioDevice(audio, 0);
    }

    void CloseSound() {
        if (!audio) return;
        SDL_CloseAudioDevice(audio);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio = 0;
    }

    // Closes the sound once the beep has gone; else the moment to look again.
    int64_t SoundDeadline() {
        if (!audio) return INT64_MAX;
        const int64_t now = clock.now();
        if (now < soundUntilNs) return soundUntilNs;
        if (SDL_GetQueuedAudioSize(audio) > 0) return now + kSoundTailNs;
        CloseSound();
        return INT64_MAX;
    }
};

// Whether the renderer draws through an OpenGL that Mesa runs on the
// processor (as under Xvfb or on a machine without a graphics driver).
bool OnSoftwareGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    constexpr unsigned kGlRenderer = 0x1F01;
    const unsigned char* name = getString(kGlRenderer);
    if (!name) return false;
    const std::string n(reinterpret_cast<const char*>(name));
    return n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos ||
           n.find("Software Rasterizer") != std::string::npos;
}

bool OpenWindow(WindowHost& host) {
    // The largest whole multiple of 720x540 that fits the desktop well.
    int scale = 1;
    SDL_DisplayMode desk;
    if (SDL_GetDesktopDisplayMode(0, &desk) == 0)
        while (kPictureWidth * (scale + 1) <= desk.w * 9 / 10 && 540 * (scale + 1) <= desk.h * 9 / 10) ++scale;
    // Hidden until its renderer is settled: SDL may make the window anew
    // for a renderer, and a window shown before that would blink once.
    host.window = SDL_CreateWindow("qphapply", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kPictureWidth * scale,
                                   540 * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!host.window) return false;
    SDL_SetWindowMinimumSize(host.window, 360, 270);
    host.renderer = SDL_CreateRenderer(host.window, -1, 0);
    if (host.renderer && OnSoftwareGl(host.renderer)) {
        // A GL rasterised on the processor wakes all its threads for every
        // frame; SDL's own blitter puts the same picture up for a fraction
        // of that, which keeps an idle program idle.
        SDL_DestroyRenderer(host.renderer);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        host.renderer = SDL_CreateRenderer(host.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!host.renderer) return false;
    SDL_ShowWindow(host.window);
    return true;
}

void CloseWindow(WindowHost& host) {
    host.CloseSound();
    if (host.texture) SDL_DestroyTexture(host.texture);
    if (host.renderer) SDL_DestroyRenderer(host.renderer);
    if (host.window) SDL_DestroyWindow(host.window);
    SDL_Quit();
}

}  // namespace

int RunWindow(const LaunchOptions& o) {
    int init;
    {
        // Display libraries that find no display say so on their own; the
        // one line below says it for them.
        QuietStderr quiet;
        init = SDL_Init(SDL_INIT_VIDEO);
    }
    if (init != 0) {
        std::cerr << "qphapply: cannot open a window: " << SDL_GetError() << "\n";
        return 2;
    }
    // SDL falls back to drawing into memory when there is no display; that
    // is no window, unless asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (!SDL_getenv("SDL_VIDEODRIVER") && (driver == "offscreen" || driver == "dummy")) {
        std::cerr << "qphapply: cannot open a window: no display found\n";
        SDL_Quit();
        return 2;
    }
    WindowHost host;
    if (!OpenWindow(host)) {
        std::cerr << "qphapply: cannot open a window: " << SDL_GetError() << "\n";
        CloseWindow(host);
        return 2;
    }
    SDL_StartTextInput();

    Machine m;
    m.files = MakePosixFileLayer();  // the current directory
    const int code = RunProgramOn(m, host, o.machine, WallClockNow());
    const bool closedByUser = host.closed;
    CloseWindow(host);
    // Closing the window switches the machine off: nothing more is shown.
    if (!closedByUser) std::cout << ExitText(m) << std::flush;
    return code;
}
