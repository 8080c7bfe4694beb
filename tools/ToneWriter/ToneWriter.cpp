// The tone writer: writes a short sine tone as a 16-bit mono WAV file through libsndfile, for the
// sample game's event bank. Run at build time.
//
//   tone_writer <output.wav> [hertz] [seconds]
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tone_writer <output.wav> [hertz] [seconds]\n");
        return 2;
    }
    const double hertz = argc > 2 ? std::atof(argv[2]) : 440.0;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 0.5;
    const int rate = 48000;
    if (!(hertz > 0.0 && hertz < rate / 2.0) || !(seconds > 0.0 && seconds <= 60.0)) {
        std::fprintf(stderr, "tone_writer: hertz must lie in (0, 24000) and seconds in (0, 60]\n");
        return 2;
    }
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "tone_writer: %s\n", sf_strerror(nullptr));
        return 1;
    }
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> samples(frames);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * hertz * static_cast<double>(i) / rate));
    }
    const sf_count_t written = sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return written == static_cast<sf_count_t>(frames) ? 0 : 1;
}
