// Localization on a generated story of about 20,000 lines: save-time
// stamping, locale stamping, CSV export with a merge of three extra languages,
// and generation of the compiled locale files. Parsing the same file is the
// floor each is measured against (goal: within 1.5 times the parse; for
// generation without the disk flushes, which no parse has). The files go to
// $TMPDIR (default /tmp); TMPDIR=/dev/shm leaves the disk out altogether.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "locale/locale.h"
#include "module/module.h"
#include "stamp/stamp.h"
#include "story_gen.h"
#include "utils/atomic_file.h"
#include "headless_app.h"

namespace {

using locale::Locale;

struct Corpus {
  std::string dir;
  std::string plain;    // the generated story, no IDs
  std::string stamped;  // the same with every ID stamped
  std::string csv;      // its CSV with "fr", "de" and "es" filled in
  std::size_t lines = 0;

  Corpus() {
    plain = bench::generateStoryLines(20000, &lines);
    stamped = *stamp::Stamp::stampText(plain);
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mirvel-locale-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    write("plain.qorl", plain);
    write("story.qorl", stamped);
    std::string exported;
    (void)Locale::exportFileAtPathWithMerge(path("story.qorl"), exported, std::nullopt);
    std::istringstream in(exported);
    std::string line;
    std::getline(in, line);
    csv = line + ",\"fr\",\"de\",\"es\"\n";
    while (std::getline(in, line)) csv += line + ",\"Texte traduit\",\"Uebersetzter Text\",\"Texto \"\"traducido\"\"\"\n";
    write("story.qorl.csv", csv);
    std::filesystem::create_directories(path("story.locales"));
  }
  ~Corpus() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

void finish(benchmark::State& state) {
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(corpus().lines * state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

// Floor: reading and parsing the file, as every operation below does first.
void BM_ParseFile(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto m = module::Module::init(c.path("story.qorl"));
    if (!m || !(*m)->main_file->loadSource() || !(*m)->main_file->buildTree()) state.SkipWithError("parse failed");
  }
  finish(state);
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);

// Floor for stamping a buffer's text: parsing that text in memory.
void BM_ParseText(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto m = module::Module::initWithoutRoot();
    auto* f = *m->addFileAtPath("");
    f->setSource(c.plain);
    if (!f->buildTree()) state.SkipWithError("parse failed");
  }
  finish(state);
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);

void BM_SaveTimeStamp(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto out = stamp::Stamp::stampText(c.plain);
    if (!out) state.SkipWithError("stamp failed");
    benchmark::DoNotOptimize(out);
  }
  finish(state);
}
BENCHMARK(BM_SaveTimeStamp)->Unit(benchmark::kMillisecond);

void BM_LocaleStamp(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    auto out = Locale::validateFileAtPath(c.path("plain.qorl"));
    if (!out) state.SkipWithError("locale stamp failed");
    benchmark::DoNotOptimize(out);
  }
  finish(state);
}
BENCHMARK(BM_LocaleStamp)->Unit(benchmark::kMillisecond);

void BM_ExportWithMerge(benchmark::State& state) {
  const auto& c = corpus();
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (!Locale::exportFileAtPathWithMerge(c.path("story.qorl"), out, c.csv)) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(out);
  }
  finish(state);
}
BENCHMARK(BM_ExportWithMerge)->Unit(benchmark::kMillisecond);

using bench::noSync;

// Reads the CSV from disk and writes four compiled files (en, fr, de, es).
// Argument 0 leaves the disk flushes out (the code's own work, comparable to
// the parse, which reads from the page cache too); 1 flushes every file and
// its folder, as generation always does.
void BM_Generate(benchmark::State& state) {
  const auto& c = corpus();
  std::ostringstream errors;
  const auto saved = utils::atomicWriteCalls();
  if (state.range(0) == 0) utils::atomicWriteCalls().fsync = &noSync;
  for (auto _ : state) {
    auto r = Locale::generateFromModuleWithIo(c.path("story.qorl"), c.path("story.locales"), errors);
    if (!r || !r->missing.empty()) state.SkipWithError("generation failed");
  }
  utils::atomicWriteCalls() = saved;
  finish(state);
}
BENCHMARK(BM_Generate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same operations, each alternated with the parse in one loop so that
// both meet the same machine (this one's speed drifts between benchmarks):
// reports the ratio of their wall times (what the writer waits), of the
// calling thread's CPU times and of the whole process's CPU times
// (generation reads the CSVs and writes the files on threads of its own).
double cpuMs(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void BM_RatioToParse(benchmark::State& state) {
  const auto& c = corpus();
  const auto saved = utils::atomicWriteCalls();
  const int op = static_cast<int>(state.range(0));
  if (op == 3) utils::atomicWriteCalls().fsync = &noSync;
  std::ostringstream errors;
  std::string out;
  auto run = [&] {
    switch (op) {
      case 0: benchmark::DoNotOptimize(stamp::Stamp::stampText(c.plain)); break;
      case 1: benchmark::DoNotOptimize(Locale::validateFileAtPath(c.path("plain.qorl"))); break;
      case 2:
        out.clear();
        (void)Locale::exportFileAtPathWithMerge(c.path("story.qorl"), out, c.csv);
        break;
      default: (void)Locale::generateFromModuleWithIo(c.path("story.qorl"), c.path("story.locales"), errors); break;
    }
  };
  auto parse = [&] {
    auto m = module::Module::init(c.path("story.qorl"));
    if (m && (*m)->main_file->loadSource()) benchmark::DoNotOptimize((*m)->main_file->buildTree());
  };
  double parseCpu = 0, opCpu = 0, parseAll = 0, opAll = 0, parseWall = 0, opWall = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const double c0 = cpuMs(CLOCK_THREAD_CPUTIME_ID), p0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    auto w0 = Clock::now();
    parse();
    const double c1 = cpuMs(CLOCK_THREAD_CPUTIME_ID), p1 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    auto w1 = Clock::now();
    run();
    const double c2 = cpuMs(CLOCK_THREAD_CPUTIME_ID), p2 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    auto w2 = Clock::now();
    parseCpu += c1 - c0;
    opCpu += c2 - c1;
    parseAll += p1 - p0;
    opAll += p2 - p1;
    parseWall += std::chrono::duration<double, std::milli>(w1 - w0).count();
    opWall += std::chrono::duration<double, std::milli>(w2 - w1).count();
  }
  utils::atomicWriteCalls() = saved;
  const double n = static_cast<double>(state.iterations());
  state.counters["parse_cpu_ms"] = parseCpu / n;
  state.counters["op_cpu_ms"] = opCpu / n;
  state.counters["parse_wall_ms"] = parseWall / n;
  state.counters["op_wall_ms"] = opWall / n;
  state.counters["ratio_cpu"] = opCpu / parseCpu;
  state.counters["ratio_all_cpu"] = opAll / parseAll;
  state.counters["ratio_wall"] = opWall / parseWall;
}
// 0 save-time stamp, 1 locale stamp, 2 export with merge, 3 generation
// without the disk flushes, 4 generation with them.
BENCHMARK(BM_RatioToParse)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
