/*
 * Makes audio fixture files in a per-process temp directory. It synthesises PCM (tones, chord
 * progressions, silence), writes it as raw float, and encodes it with ffmpeg, which run starts
 * through posix_spawnp while poll drains its output. cached ties each file name to a string of its
 * parameters, so a file is built again only when those change; each build goes to a unique part
 * file that is renamed into place. probe parses ffprobe's key=value output into a Probe. A global
 * mutex guards the name map and an entry mutex serialises one name; the part counter is atomic.
 * Plain bytes, truncated copies and seeded random bytes go through the same cache.
 */
#include "fixtures.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace fx {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string lowerSuffix(const std::string& name)
{
    // The suffix counts only when its dot is in the last path component: "A/B.MP3" gives "mp3" and
    // "dir.v2/file" gives "".
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string s = name.substr(dot + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Reads both pipes until the child closes them (poll, so neither can fill up and block it).
void drain(int outFd, int errFd, std::string* out, std::string* err)
{
    // A missing stdout pipe is -1, which poll ignores; open counts only real descriptors, so only
    // stderr is read when stdout goes to a file.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    int open = 0;
    for (auto& f : fds)
        open += f.fd >= 0;
    char buf[8192];
    while (open > 0) {
        // There is no timeout; an interrupted wait is retried, and other poll errors stop reading.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error events also lead to a read, so end of file is seen and that
            // descriptor closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                // A null sink still drains its pipe so the child never blocks, and the data is
                // dropped.
                if (sinks[i])
                    sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Parameters of a cached file: name plus everything that shapes its content.
struct Entry {
    // With one mutex per name, different files build in parallel while two builds of one name wait
    // for each other.
    std::mutex mutex;
    std::string params;
    bool done = false;
};

std::mutex g_entriesMutex;
std::map<std::string, std::unique_ptr<Entry>> g_entries;
// Each build gets its own number, so concurrent builds never share a part path.
std::atomic<unsigned> g_partCounter{0};

// Makes name once per parameter set; make() writes into the path it is given, which
// is renamed into place only when it succeeded, so a half-written file is never seen.
template <class Make>
std::string cached(const std::string& name, const std::string& params, Make make)
{
    Entry* e;
    {
        std::lock_guard<std::mutex> lock(g_entriesMutex);
        // Entries are never erased, so e stays valid after the global lock is released.
        auto& slot = g_entries[name];
        if (!slot)
            slot = std::make_unique<Entry>();
        e = slot.get();
    }
    std::lock_guard<std::mutex> lock(e->mutex);
    const std::string path = pathFor(name);
    // A file is reused only when it was built with identical parameters; other parameters rebuild
    // it under the same name.
    if (e->done && e->params == params)
        return path;
    // Cleared before building, so a failed build is retried on the next call.
    e->done = false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string suffix = lowerSuffix(name);
    // The suffix is kept because ffmpeg chooses the output format from the file name, for example
    // ".part-3.mp3".
    const std::string part = tempDir() + "/.part-" + std::to_string(g_partCounter++) + (suffix.empty() ? "" : "." + suffix);
    std::string why;
    if (!make(part, why)) {
        std::filesystem::remove(part, ec);
        std::fprintf(stderr, "fixtures: could not make %s: %s\n", name.c_str(), why.c_str());
        return {};
    }
    // rename replaces any earlier file at path; params are stored only once the new file is in
    // place.
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::fprintf(stderr, "fixtures: could not place %s: %s\n", name.c_str(), ec.message().c_str());
        return {};
    }
    e->params = params;
    e->done = true;
    return path;
}

bool writeFile(const std::string& path, const void* data, size_t n)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), std::streamsize(n));
    // flush returns the stream, which is false if opening or writing failed.
    return bool(f.flush());
}

// Interleaved float PCM in a raw file that ffmpeg reads with -f f32le.
struct Pcm {
    std::vector<float> samples;
    int rate = 44100;
    int channels = 2;
};

std::vector<std::string> rawInput(const std::string& rawPath, const Pcm& pcm)
{
    // These input options must come before -i to apply to the raw file.
    return {"-f", "f32le", "-ar", std::to_string(pcm.rate), "-ac", std::to_string(pcm.channels), "-i", rawPath};
}

// Encoder arguments for a file name's suffix; empty codec lets ffmpeg choose.
std::vector<std::string> codecArgs(const std::string& suffix, const std::string& codec, int bitrateKbps)
{
    std::string c = codec;
    std::vector<std::string> extra;
    // The codec is chosen by suffix; an unknown suffix adds no -c:a, and ffmpeg's default for the
    // container applies.
    if (c.empty()) {
        if (suffix == "wav")
            c = "pcm_s16le";
        else if (suffix == "aiff" || suffix == "aif" || suffix == "aifc")
            c = "pcm_s16be";
        else if (suffix == "flac")
            c = "flac";
        else if (suffix == "mp3")
            c = "libmp3lame";
        else if (suffix == "m4a" || suffix == "m4b" || suffix == "m4r" || suffix == "mp4" || suffix == "mov" ||
                 suffix == "3gp")
            c = "aac";
        else if (suffix == "aac" || suffix == "adts") {
            c = "aac";
            extra = {"-f", "adts"};
        } else if (suffix == "ogg" || suffix == "oga")
            c = "libvorbis";
        else if (suffix == "opus" || suffix == "webm" || suffix == "weba")
            c = "libopus";
        else if (suffix == "mka" || suffix == "mkv")
            c = "flac";
        else if (suffix == "wma" || suffix == "asf")
            c = "wmav2";
    }
    std::vector<std::string> args;
    if (!c.empty())
        args = {"-c:a", c};
    // No bit rate for pcm_* or flac; mp3 at 128 gets "-b:a 128k".
    const bool lossless = c.rfind("pcm_", 0) == 0 || c == "flac";
    if (bitrateKbps > 0 && !lossless) {
        args.push_back("-b:a");
        args.push_back(std::to_string(bitrateKbps) + "k");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Writes pcm to rawPath and runs ffmpeg on it with the given output arguments.
bool encode(const Pcm& pcm, const std::vector<std::string>& before, const std::vector<std::string>& after,
            const std::string& part, std::string& why)
{
    // The raw samples sit next to the part file with ".f32" appended.
    const std::string raw = part + ".f32";
    if (!writeFile(raw, pcm.samples.data(), pcm.samples.size() * sizeof(float))) {
        why = "cannot write " + raw;
        return false;
    }
    // Order matters, since ffmpeg applies options to the file that follows: extra inputs, the raw
    // input, the output options, then the output path.
    std::vector<std::string> args = before;
    const auto in = rawInput(raw, pcm);
    args.insert(args.end(), in.begin(), in.end());
    args.insert(args.end(), after.begin(), after.end());
    args.push_back(part);
    const bool ok = ffmpeg(args, &why);
    std::error_code ec;
    // The raw file is removed whether ffmpeg succeeded or not.
    std::filesystem::remove(raw, ec);
    return ok;
}

Pcm synthTone(const Tone& t)
{
    Pcm p;
    p.rate = t.rate;
    p.channels = std::max(1, t.channels);
    // Rounded: 0.5 s at 44100 Hz gives 22050 frames.
    const size_t n = size_t(std::llround(t.seconds * t.rate));
    p.samples.resize(n * size_t(p.channels));
    for (int c = 0; c < p.channels; ++c) {
        // rightFreq applies only to channel 1, and only when positive; all other channels use
        // freq.
        const double f = (c == 1 && t.rightFreq > 0) ? t.rightFreq : t.freq;
        for (size_t i = 0; i < n; ++i) {
            // fmod keeps the phase exact over long tones.
            const double cycles = std::fmod(double(i) * f / t.rate, 1.0);
            double v = std::sin(2 * kPi * cycles);
            if (t.wave == Wave::Square)
                v = cycles < 0.5 ? 1.0 : -1.0;
            p.samples[i * size_t(p.channels) + size_t(c)] = float(t.level * v);
        }
    }
    return p;
}

std::string toneParams(const Tone& t)
{
    std::ostringstream s;
    // 17 significant digits keep doubles that differ in the last bit apart, so the cache key
    // changes with them.
    s.precision(17);
    s << t.freq << '|' << t.level << '|' << t.seconds << '|' << t.rate << '|' << t.channels << '|' << int(t.wave)
      << '|' << t.bitrateKbps << '|' << t.codec << '|' << t.rightFreq;
    for (const auto& [k, v] : t.tags)
        s << '|' << k << '=' << v;
    return s.str();
}

std::vector<std::string> tagArgs(const Tone& t)
{
    std::vector<std::string> a;
    for (const auto& [k, v] : t.tags) {
        a.push_back("-metadata");
        a.push_back(k + "=" + v);
    }
    return a;
}

// MIDI 69 is 440 Hz; 60 gives about 261.63 Hz.
double midiToHz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }

Pcm synthProgression(const Progression& p)
{
    static const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    static const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
    const int* scale = p.minor ? kMinor : kMajor;
    Pcm out;
    out.rate = p.rate;
    out.channels = 2;
    const size_t perChord = size_t(std::llround(p.secondsPerChord * p.rate));
    // Chords total degrees × repeats; negative repeats count as 0.
    const size_t chords = p.degrees.size() * size_t(std::max(0, p.repeats));
    std::vector<double> mono(perChord * chords, 0.0);
    // Octave 4 with tonic 0 gives 60.
    const double tonicMidi = 12.0 * (p.octave + 1) + p.tonic;
    const size_t attack = size_t(0.01 * p.rate), release = size_t(0.03 * p.rate);
    for (size_t k = 0; k < chords; ++k) {
        // Degrees cycle through the list and are clamped to 1..7.
        const int degree = std::clamp(p.degrees[k % p.degrees.size()], 1, 7) - 1;
        for (int third = 0; third < 3; ++third) {
            const int step = degree + 2 * third;
            // A triad stacks scale steps degree, +2 and +4, wrapping into the next octave: degree
            // 5 in major is steps 4, 6, 8, that is 7, 11 and 2 + 12 = 14 semitones.
            const double midi = tonicMidi + scale[step % 7] + 12 * (step / 7);
            const double f0 = midiToHz(midi) * std::pow(2.0, p.detuneCents / 1200.0);
            // Instrument 0 is a pure sine, 1 uses all harmonics at 1/h, and others use odd
            // harmonics only; partials at or above 0.45 × rate are left out.
            for (int h = 1; h <= 16; ++h) {
                double amp;
                if (p.instrument == 0)
                    amp = h == 1 ? 1.0 : 0.0;
                else if (p.instrument == 1)
                    amp = 1.0 / h;
                else
                    amp = (h % 2) ? 1.0 / h : 0.0;
                if (amp == 0.0 || f0 * h >= 0.45 * p.rate)
                    continue;
                const double w = 2 * kPi * f0 * h / p.rate;
                // Each chord starts at phase 0, with a linear 10 ms attack and 30 ms release,
                // which at 44100 Hz is 441 and 1323 samples.
                for (size_t i = 0; i < perChord; ++i) {
                    double env = 1.0;
                    if (i < attack)
                        env = double(i) / attack;
                    else if (i + release > perChord)
                        env = double(perChord - i) / release;
                    mono[k * perChord + i] += amp * env * std::sin(w * double(i));
                }
            }
        }
    }
    if (p.drums) {
        // A fixed seed makes the noise, and so the file, the same on every build.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        // Four beats per chord; a chord shorter than four samples gets no drums.
        const size_t beat = perChord / 4;
        for (size_t b = 0; beat > 0 && b * beat < mono.size(); ++b) {
            const size_t at = b * beat;
            // The last beat is cut at the end of the buffer.
            const size_t len = std::min(beat, mono.size() - at);
            for (size_t i = 0; i < len; ++i) {
                const double t = double(i) / p.rate;
                double v;
                if (b % 2 == 0) // thump: a falling sine on beats 1 and 3
                    v = 2.0 * std::exp(-t * 18) * std::sin(2 * kPi * (50 * t + 60 * (1 - std::exp(-t * 30)) / 30));
                else // snare-like noise burst on beats 2 and 4
                    v = 0.8 * std::exp(-t * 30) * noise(rng);
                mono[at + i] += v;
            }
        }
    }
    double peak = 0;
    for (double v : mono)
        peak = std::max(peak, std::fabs(v));
    // The mix is scaled so its peak is 0.7; an all-zero mix gets gain 0 and stays silent.
    const double gain = peak > 0 ? 0.7 / peak : 0.0;
    out.samples.resize(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        out.samples[2 * i] = out.samples[2 * i + 1] = float(mono[i] * gain);
    return out;
}

// Splits on blanks, with single or double quotes grouping but no escapes; "-i 'a b.wav'" gives
// {"-i", "a b.wav"}, and '' gives an empty argument.
std::vector<std::string> splitArgs(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    bool have = false;
    char quote = 0;
    for (char c : s) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                cur += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (have)
                out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have)
        out.push_back(cur);
    return out;
}

} // namespace

const std::string& tempDir()
{
    // Never destroyed: the exit handler below needs it after static destructors ran.
    static const std::string* dir = [] {
        // TMPDIR is used when set and not empty.
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sorvane-fx-XXXXXX";
        char* made = mkdtemp(tmpl.data());
        // If mkdtemp fails the files go straight into /tmp, and no cleanup is registered.
        auto* d = new std::string(made ? std::string(made) : std::string("/tmp"));
        // Static storage lets the captureless exit handler read it.
        static pid_t s_owner;
        s_owner = getpid();
        // Only the process that made it removes it (not a forked child that exits).
        if (made)
            std::atexit([] {
                if (getpid() == s_owner) {
                    std::error_code ec;
                    // Errors while removing are ignored through ec.
                    std::filesystem::remove_all(*dir, ec);
                }
            });
        return d;
    }();
    return *dir;
}

std::string pathFor(const std::string& name) { return tempDir() + "/" + name; }

int run(const std::vector<std::string>& argv, std::string* out, std::string* err, const std::string& stdoutPath)
{
    // Returns -1 for an empty argv, a pipe failure or a spawn failure; otherwise the exit status,
    // or 128 plus the signal number.
    if (argv.empty())
        return -1;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies onto 1 and 2 do not carry
    // the flag, so those survive exec.
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        return -1;
    if (stdoutPath.empty() && pipe2(outPipe, O_CLOEXEC) != 0) {
        close(errPipe[0]);
        close(errPipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // With stdin on /dev/null the child never waits for terminal input.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutPath.empty())
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    std::vector<char*> cargv;
    for (const auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write ends must be closed, or the reads would never see end of file after the
    // child exits.
    close(errPipe[1]);
    if (outPipe[1] >= 0)
        close(outPipe[1]);
    if (rc != 0) {
        close(errPipe[0]);
        if (outPipe[0] >= 0)
            close(outPipe[0]);
        if (err)
            *err = argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    drain(outPipe[0], errPipe[0], out, err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by signal 9 gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool ffmpeg(const std::vector<std::string>& args, std::string* errors, const std::string& stdoutPath)
{
    // -y lets ffmpeg overwrite the part file, and "-loglevel error" leaves only errors in err.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    const int rc = run(argv, nullptr, &err, stdoutPath);
    // errors is filled even on success; stderr gets the message only when the caller passed no
    // errors.
    if (errors)
        *errors = "ffmpeg exited with " + std::to_string(rc) + ": " + err;
    if (rc != 0 && !errors)
        std::fprintf(stderr, "fixtures: ffmpeg failed (%d): %s\n", rc, err.c_str());
    return rc == 0;
}

bool ffmpeg(const std::string& args) { return ffmpeg(splitArgs(args)); }

Probe probe(const std::string& path)
{
    Probe p;
    std::string out, err;
    // The default writer prints each section between [STREAM] or [FORMAT] and a closing tag, with
    // one key=value per line.
    const int rc = run({"ffprobe", "-v", "error", "-show_entries",
                        "format=format_name,duration:stream=codec_type,codec_name,sample_rate,channels,duration",
                        "-of", "default", path},
                       &out, &err);
    // A failed ffprobe leaves ok false and everything else at its defaults.
    if (rc != 0)
        return p;
    p.ok = true;
    std::istringstream in(out);
    std::string line;
    Probe::Stream* s = nullptr;
    bool inFormat = false;
    // "N/A" and empty values become -1.
    auto num = [](const std::string& v) { return v == "N/A" || v.empty() ? -1.0 : std::atof(v.c_str()); };
    while (std::getline(in, line)) {
        if (line == "[STREAM]") {
            p.streams.emplace_back();
            s = &p.streams.back();
            continue;
        }
        if (line == "[FORMAT]") {
            inFormat = true;
            s = nullptr;
            continue;
        }
        // Closing tags such as [/STREAM] end the current section.
        if (line.empty() || line[0] == '[') {
            s = nullptr;
            inFormat = false;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (s) {
            if (k == "codec_type")
                s->type = v;
            else if (k == "codec_name")
                s->codec = v;
            else if (k == "sample_rate")
                s->rate = int(num(v));
            else if (k == "channels")
                s->channels = int(num(v));
            else if (k == "duration")
                s->seconds = num(v);
        } else if (inFormat) {
            if (k == "format_name")
                p.format = v;
            else if (k == "duration")
                p.seconds = num(v);
        }
    }
    return p;
}

const Probe::Stream* Probe::firstAudio() const
{
    // The pointer refers into streams and is valid only while this Probe lives unchanged.
    for (const auto& s : streams)
        if (s.type == "audio")
            return &s;
    return nullptr;
}

std::string tone(const std::string& name, const Tone& t)
{
    // The "tone|" prefix keeps a tone from matching an entry of the same name made by another
    // generator.
    return cached(name, "tone|" + toneParams(t), [&](const std::string& part, std::string& why) {
        auto after = codecArgs(lowerSuffix(name), t.codec, t.bitrateKbps);
        const auto tags = tagArgs(t);
        after.insert(after.end(), tags.begin(), tags.end());
        return encode(synthTone(t), {}, after, part, why);
    });
}

std::string silence(const std::string& name, double seconds, int rate, int channels)
{
    Tone t;
    // Silence is a zero-level tone, so it shares the tone cache and encoding path.
    t.level = 0;
    t.seconds = seconds;
    t.rate = rate;
    t.channels = channels;
    return tone(name, t);
}

std::string progression(const std::string& name, const Progression& p)
{
    std::ostringstream s;
    s.precision(17);
    // Every field that shapes the audio, plus each degree, goes into the key.
    s << "prog|" << p.tonic << '|' << p.minor << '|' << p.secondsPerChord << '|' << p.repeats << '|' << p.octave << '|'
      << p.instrument << '|' << p.detuneCents << '|' << p.drums << '|' << p.rate << '|' << p.bitrateKbps;
    for (int d : p.degrees)
        s << ',' << d;
    return cached(name, s.str(), [&](const std::string& part, std::string& why) {
        return encode(synthProgression(p), {}, codecArgs(lowerSuffix(name), "", p.bitrateKbps), part, why);
    });
}

std::string videoFirstMp4(const std::string& name, const Tone& t)
{
    return cached(name, "videofirst|" + toneParams(t), [&](const std::string& part, std::string& why) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.3f", t.seconds);
        // The video input comes first, so the video stream gets index 0.
        const std::vector<std::string> before = {"-f", "lavfi", "-i",
                                                 std::string("color=c=navy:s=160x120:r=25:d=") + secs};
        // The video is taken from input 0 (lavfi) and the audio from input 1 (the raw tone).
        std::vector<std::string> after = {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-pix_fmt", "yuv420p",
                                          "-f", "mp4"};
        // Audio options as for m4a: aac unless t.codec names another codec.
        const auto audio = codecArgs("m4a", t.codec, t.bitrateKbps);
        after.insert(after.end(), audio.begin(), audio.end());
        return encode(synthTone(t), before, after, part, why);
    });
}

std::string videoOnlyMp4(const std::string& name, double seconds)
{
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.3f", seconds);
    // The key uses seconds rounded to 3 decimals, so durations equal at that precision share one
    // file.
    return cached(name, std::string("videoonly|") + secs, [&](const std::string& part, std::string& why) {
        return ffmpeg({"-f", "lavfi", "-i", std::string("color=c=olive:s=160x120:r=25:d=") + secs, "-an", "-c:v",
                       "mpeg4", "-pix_fmt", "yuv420p", "-f", "mp4", part},
                      &why);
    });
}

std::string undeclaredLength(const std::string& name, const Tone& t)
{
    return cached(name, "undeclared|" + toneParams(t), [&](const std::string& part, std::string& why) {
        // Written to a pipe, FLAC leaves its sample count at 0 and Matroska writes no
        // duration; neither lets FFmpeg estimate one (unlike raw ADTS or a bare MP3,
        // whose length FFmpeg estimates from the bit rate).
        const std::string suffix = lowerSuffix(name);
        std::vector<std::string> after;
        // Written to a pipe, FLAC leaves its sample count at 0 and Matroska or WebM writes no
        // duration; a name that ends in neither flac nor webm gets Matroska with t.codec, or flac.
        if (suffix == "flac")
            after = {"-c:a", "flac", "-f", "flac"};
        else if (suffix == "webm")
            after = {"-c:a", "libopus", "-f", "webm"};
        else
            after = {"-c:a", t.codec.empty() ? "flac" : t.codec, "-f", "matroska"};
        // A bit rate is applied only to the WebM/Opus case.
        if (t.bitrateKbps > 0 && suffix == "webm") {
            after.push_back("-b:a");
            after.push_back(std::to_string(t.bitrateKbps) + "k");
        }
        const Pcm pcm = synthTone(t);
        const std::string raw = part + ".f32";
        if (!writeFile(raw, pcm.samples.data(), pcm.samples.size() * sizeof(float))) {
            why = "cannot write " + raw;
            return false;
        }
        std::vector<std::string> args = rawInput(raw, pcm);
        args.insert(args.end(), after.begin(), after.end());
        args.push_back("pipe:1");
        // ffmpeg writes to pipe:1, and run sends its stdout to the part file, so the muxer cannot
        // seek back to fill in lengths.
        const bool ok = ffmpeg(args, &why, part);
        std::error_code ec;
        std::filesystem::remove(raw, ec);
        return ok;
    });
}

std::string containerLengthOnly(const std::string& name, const Tone& t)
{
    return cached(name, "containeronly|" + toneParams(t), [&](const std::string& part, std::string& why) {
        // Matroska declares the segment's duration but no per-track duration.
        const bool webm = lowerSuffix(name) == "webm";
        // With no codec given, WebM gets libopus and Matroska gets flac.
        std::vector<std::string> after = {"-c:a", !t.codec.empty() ? t.codec : webm ? "libopus" : "flac", "-f",
                                          webm ? "webm" : "matroska"};
        return encode(synthTone(t), {}, after, part, why);
    });
}

std::string writeBytes(const std::string& name, const std::vector<unsigned char>& bytes)
{
    // The key holds the bytes themselves, so any change in content rebuilds the file.
    std::string params(bytes.begin(), bytes.end());
    return cached(name, "bytes|" + params, [&](const std::string& part, std::string& why) {
        if (writeFile(part, bytes.data(), bytes.size()))
            return true;
        why = "write failed";
        return false;
    });
}

std::string writeBytes(const std::string& name, const std::string& bytes)
{
    return writeBytes(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

std::string truncated(const std::string& name, const std::string& src, size_t n)
{
    std::ifstream in(src, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fixtures: cannot read %s\n", src.c_str());
        return {};
    }
    std::vector<unsigned char> bytes(n);
    // Up to n bytes are read; a shorter source is copied whole.
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(n));
    bytes.resize(size_t(in.gcount()));
    return writeBytes(name, bytes);
}

std::string randomBytes(const std::string& name, size_t n, unsigned seed)
{
    // Output depends only on seed and n, so each seed gives the same bytes and the cache reuses
    // the file.
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng() & 0xFF);
    return writeBytes(name, bytes);
}

} // namespace fx
