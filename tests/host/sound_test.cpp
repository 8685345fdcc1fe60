// The host's tone sinks, played for real: ALSA into a capture file through a private device
// configuration (in a child process, so the configuration never leaks into other tests), and
// the bell fallback.
#include "runtime/host/sound.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#ifdef HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace rt::host {
namespace {

TEST(BellToneSink, RingsOncePerToneAndNotForPauses) {
    struct Case {
        uint32_t divisor;
        int rings;
    };
    const Case cases[] = {{2711, 1}, {18, 0}, {36, 1}, {32248, 1}};
    for (const Case& c : cases) {
        int rings = 0;
        BellToneSink sink([&] { ++rings; });
        sink.play(c.divisor, 132);
        sink.silence();
        EXPECT_EQ(rings, c.rings) << "divisor " << c.divisor;
    }
}

#ifdef HAVE_ALSA

constexpr int ChildSkipped = 77;

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "soundXXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Runs body in a child whose ALSA reads only the given configuration; the child's result.
int runWithAlsaConfig(const TempDir& dir, const std::string& config,
                      const std::function<int()>& body) {
    std::filesystem::path conf = dir.path() / "asound.conf";
    std::ofstream(conf) << config;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        snd_lib_error_set_handler(ignoreAlsaError);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Whether the child's configuration gives a usable default device at all.
bool defaultDeviceOpens() {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    snd_pcm_close(pcm);
    return true;
}

std::string captureConfig(const std::filesystem::path& file) {
    return "pcm.!default {\n"
           "    type file\n"
           "    slave.pcm { type null }\n"
           "    file \"" +
           file.string() +
           "\"\n"
           "    format \"raw\"\n"
           "}\n";
}

std::vector<int16_t> readSamples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        auto lo = static_cast<uint8_t>(bytes[2 * i]);
        auto hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<int16_t>(lo | (hi << 8));
    }
    return samples;
}

// Sign changes over the samples, silence (0) skipped.
int zeroCrossings(const std::vector<int16_t>& samples, size_t from, size_t to) {
    int crossings = 0;
    int last = 0;
    for (size_t i = from; i < to; ++i) {
        int sign = (samples[i] > 0) - (samples[i] < 0);
        if (sign != 0 && last != 0 && sign != last) ++crossings;
        if (sign != 0) last = sign;
    }
    return crossings;
}

#define SKIP_WHEN_CONFIG_UNUSABLE(result)                                        \
    if ((result) == ChildSkipped)                                                \
    GTEST_SKIP() << "ALSA could not open the test's file-capture configuration " \
                    "(ALSA_CONFIG_PATH); nothing to measure"

// A tone sink playing into a capture file through ALSA's file plugin, in a child process.
class AlsaCapture : public ::testing::Test {
protected:
    // Plays on a fresh sink in the child and drains it: 0, 1 when the drain failed, or
    // ChildSkipped when the capture configuration cannot be opened.
    int play(void (*tones)(AlsaToneSink&)) {
        if (dir_.path().empty()) return 1;
        return runWithAlsaConfig(dir_, captureConfig(capture_), [tones] {
            if (!defaultDeviceOpens()) return ChildSkipped;
            AlsaToneSink sink;
            tones(sink);
            return sink.drain() ? 0 : 1;
        });
    }
    std::vector<int16_t> samples() const { return readSamples(capture_); }

private:
    TempDir dir_;
    std::filesystem::path capture_ = dir_.path() / "capture.raw";
};

TEST_F(AlsaCapture, SelectorToneIsA440HzSquareWaveOfAQuarterSecond) {
    int result = play([](AlsaToneSink& sink) { sink.play(2711, 132); });
    SKIP_WHEN_CONFIG_UNUSABLE(result);
    ASSERT_EQ(result, 0);

    std::vector<int16_t> samples = this->samples();
    double seconds = static_cast<double>(samples.size()) / AlsaToneSink::SampleRate;
    EXPECT_NEAR(seconds, 132 * 2048.0 / 1193180.0, 0.002);  // about 0.227 s
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
    double hertz = zeroCrossings(samples, 0, samples.size()) / 2.0 / seconds;
    EXPECT_NEAR(hertz, 1193180.0 / 2711, 5.0);
}

TEST_F(AlsaCapture, TonesFollowBackToBackAndPausesAreSilent) {
    int result = play([](AlsaToneSink& sink) {
        sink.play(1193180 / 1000, 582);  // about a second of 1000 Hz
        sink.play(18, 291);              // half a second of pause
        sink.play(1193180 / 250, 582);   // a second of 250 Hz
    });
    SKIP_WHEN_CONFIG_UNUSABLE(result);
    ASSERT_EQ(result, 0);

    std::vector<int16_t> samples = this->samples();
    auto framesOf = [](double periods) {
        return static_cast<size_t>(periods * 2048.0 / 1193180.0 * AlsaToneSink::SampleRate);
    };
    size_t firstEnd = framesOf(582), pauseEnd = framesOf(582 + 291);
    ASSERT_NEAR(static_cast<double>(samples.size()), static_cast<double>(framesOf(582 * 2 + 291)),
                2.0);
    double first = zeroCrossings(samples, 0, firstEnd) / 2.0 /
                   (static_cast<double>(firstEnd) / AlsaToneSink::SampleRate);
    EXPECT_NEAR(first, 1193180.0 / (1193180 / 1000), 5.0);
    for (size_t i = firstEnd + 1; i < pauseEnd - 1; ++i) ASSERT_EQ(samples[i], 0) << "frame " << i;
    double third = zeroCrossings(samples, pauseEnd, samples.size()) / 2.0 /
                   (static_cast<double>(samples.size() - pauseEnd) / AlsaToneSink::SampleRate);
    EXPECT_NEAR(third, 1193180.0 / (1193180 / 250), 5.0);
}

TEST_F(AlsaCapture, SilenceDiscardsWhatIsQueuedAndTheSinkPlaysOn) {
    int result = play([](AlsaToneSink& sink) {
        for (int i = 0; i < 10; ++i) sink.play(2711, 65535);  // over 18 minutes
        sink.silence();
        sink.play(1193180 / 1000, 132);
    });
    SKIP_WHEN_CONFIG_UNUSABLE(result);
    ASSERT_EQ(result, 0);

    std::vector<int16_t> samples = this->samples();
    double fullSeconds = 10 * 65535 * 2048.0 / 1193180.0;
    EXPECT_LT(static_cast<double>(samples.size()) / AlsaToneSink::SampleRate, fullSeconds / 10);
    // The capture ends with the tone queued after the cut-off.
    size_t tail = static_cast<size_t>(132 * 2048.0 / 1193180.0 * AlsaToneSink::SampleRate);
    ASSERT_GE(samples.size(), tail);
    double hertz = zeroCrossings(samples, samples.size() - tail + 50, samples.size()) / 2.0 /
                   (static_cast<double>(tail - 50) / AlsaToneSink::SampleRate);
    EXPECT_NEAR(hertz, 1193180.0 / (1193180 / 1000), 10.0);
}

TEST(AlsaToneSink, FallsBackToTheBellWithoutADevice) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    int result = runWithAlsaConfig(dir, "pcm.!default { type hw card 31 device 0 }\n", [] {
        if (defaultDeviceOpens()) return ChildSkipped;
        int rings = 0;
        std::unique_ptr<ToneSink> sink = makeToneSink(ToneOutput::Speaker, [&] { ++rings; });
        sink->play(2711, 132);
        sink->play(18, 132);  // a pause rings nothing
        sink->play(1193180 / 880, 66);
        sink->silence();
        return rings == 2 ? 0 : 10 + rings;
    });
    if (result == ChildSkipped) GTEST_SKIP() << "ALSA opened a device that should not exist";
    EXPECT_EQ(result, 0);
}

// libasound is loaded at the first tone: a system without it, or with a library that lacks
// one of the functions the sink calls, gets the bell for every tone and no sound device.
TEST(AlsaToneSink, FallsBackToTheBellWithoutTheLibrary) {
    const char* libraries[] = {"libasound-missing.so.2", "libc.so.6"};
    for (const char* library : libraries) {
        int rings = 0;
        AlsaToneSink sink([&] { ++rings; }, library);
        sink.play(2711, 132);
        sink.play(18, 132);  // a pause rings nothing
        sink.play(1193180 / 880, 66);
        EXPECT_FALSE(sink.drain()) << library;
        EXPECT_EQ(rings, 2) << library;
    }
}

#endif

// The bell asked for is the bell even where a sound device would open; off is no sink at all.
TEST(ToneOutput, BellAndOffAreWhatWasChosen) {
    int rings = 0;
    std::unique_ptr<ToneSink> bell = makeToneSink(ToneOutput::Bell, [&] { ++rings; });
    ASSERT_NE(bell, nullptr);
    bell->play(2711, 132);
    bell->play(18, 132);
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(makeToneSink(ToneOutput::Off, [&] { ++rings; }), nullptr);
}

#ifndef HAVE_ALSA

TEST(AlsaToneSink, BuiltWithoutAlsaTheFactoryGivesTheBell) {
    int rings = 0;
    std::unique_ptr<ToneSink> sink = makeToneSink(ToneOutput::Speaker, [&] { ++rings; });
    sink->play(2711, 132);
    sink->play(18, 132);
    EXPECT_EQ(rings, 1);
}

#endif

}  // namespace
}  // namespace rt::host
