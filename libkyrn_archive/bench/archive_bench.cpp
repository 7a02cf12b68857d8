// Unpacking a 16 MiB script package with kyrn_archive_blob_decompress against plain zlib
// uncompress() of the same stream into a fresh buffer of the same size, in the same run. The
// package is built as the server builds one: a script name, a large script source, resource
// files (localised strings as XML, already compressed images) and the end markers. The ratio
// line at the end divides the archive time by the zlib time.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "kyrn_archive.h"

namespace {

// 16 << 20 is 16777216 bytes. scriptPackage stops adding languages once the blob reaches this
// size, so the package ends slightly above it.
constexpr uint64_t k_packageBytes = 16u << 20;
// 48 KiB of random bytes per language section, which zlib cannot shrink.
constexpr size_t k_imageBytes = 48u << 10;

// Script source lines in the script API's shape, numbered so no two are alike.
std::string scriptLine(std::mt19937& random) {
  static const char* const k_templates[] = {
      "  Button@ button%u = Button(panel%u);\n",
      "  button%u.Text = Strings.get_Caption%u();\n",
      "  if (Navigation.get_Mode() == %u) { Travel.Start(%u); }\n",
      "  list%u.AddItem(\"Content %u\");\n",
      "  // Shows the scenario list when the user opens panel %u of %u.\n",
      "  @c%u.OnClick = @Handler%u;\n",
  };
  // 128 bytes holds any template with two numbers below 4000.
  char line[128];
  unsigned first = random() % 4000;
  unsigned second = random() % 4000;
  // first and second are drawn in separate statements, so the draw order is fixed and a given seed
  // always yields the same text.
  std::snprintf(line, sizeof line, k_templates[random() % std::size(k_templates)], first, second);
  return line;
}

// Appends entries until the size reaches at least bytes, then adds the closing tag, so the result
// ends a little over the target.
std::string stringsXml(std::mt19937& random, size_t bytes) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<strings>\n";
  while (xml.size() < bytes)
    xml += "  <string name=\"Caption" + std::to_string(random() % 10000) + "\">Open the view " +
           std::to_string(random() % 500) + "</string>\n";
  return xml + "</strings>\n";
}

// A record is the name, a uint32 byte count, then the raw bytes.
void writeFileRecord(kyrn_blob* package, const std::string& name, const std::string& bytes) {
  kyrn_blob_write_ansistring(package, name.c_str());
  kyrn_blob_write_uint32(package, static_cast<uint32_t>(bytes.size()));
  kyrn_blob_write_direct(package, bytes.data(), bytes.size());
}

// About three quarters text, one quarter image bytes.
kyrn_blob* scriptPackage() {
  // The fixed seed makes every run build the identical package, so times from different runs
  // compare.
  std::mt19937 random(7);
  kyrn_blob* package = nullptr;
  kyrn_blob_create(&package);
  std::string source;
  // The source fills half of k_packageBytes, 8 MiB.
  while (source.size() < k_packageBytes / 2)
    source += scriptLine(random);
  kyrn_blob_write_ansistring(package, "session.velscript");
  kyrn_blob_write_uint32(package, static_cast<uint32_t>(source.size()));
  kyrn_blob_write_direct(package, source.data(), source.size());
  // Each pass writes one folder record ("\lang0", "\lang1" and so on) with about 256 KiB of XML
  // and a 48 KiB image. Passes repeat until the blob size reaches 16 MiB.
  for (int language = 0; kyrn_blob_get_size(package) < int64_t{k_packageBytes}; ++language) {
    std::string folder = "\\lang" + std::to_string(language);
    kyrn_blob_write_ansistring(package, folder.c_str());
    writeFileRecord(package, "strings.xml", stringsXml(random, 256u << 10));
    std::string image(k_imageBytes, '\0');
    for (char& byte : image)
      byte = static_cast<char>(random());
    writeFileRecord(package, "flag.png", image);
    kyrn_blob_write_ansistring(package, "<END>");
  }
  // The last "<END>" closes the package after the per-language ones, followed by a single zero
  // byte.
  kyrn_blob_write_ansistring(package, "<END>");
  kyrn_blob_write_uint8(package, 0);
  return package;
}

// Holds the archive that both benchmarks unpack, and contentBytes, the uncompressed size used for
// their throughput figures.
struct Fixture {
  kyrn_blob* archive = nullptr;
  uint64_t contentBytes = 0;

  Fixture() {
    kyrn_blob* package = scriptPackage();
    contentBytes = static_cast<uint64_t>(kyrn_blob_get_size(package));
    kyrn_archive_blob_compress(&archive, package->data, contentBytes);
    kyrn_blob_destroy(package);
  }
};

const Fixture& fixture() {
  // A function-local static is built once on first use and shared by both benchmarks. It is first
  // called outside the timed loop, so the build is not timed.
  static const Fixture k_fixture;
  return k_fixture;
}

void BM_ArchiveBlobDecompress(benchmark::State& state) {
  const Fixture& f = fixture();
  // Each iteration allocates and frees its own output, as the zlib benchmark does with malloc, so
  // both timings include allocation.
  for (auto _ : state) {
    kyrn_blob* content = nullptr;
    if (kyrn_archive_blob_decompress(&content, f.archive->data, f.archive->size) != 0) {
      state.SkipWithError("decompression failed");
      break;
    }
    benchmark::DoNotOptimize(content->data);
    kyrn_blob_destroy(content);
  }
  // Reports iterations times uncompressed size, so both benchmarks show comparable bytes per
  // second.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.contentBytes));
}

void BM_ZlibUncompress(benchmark::State& state) {
  const Fixture& f = fixture();
  // Skipping the 12-byte header leaves the bare zlib stream that uncompress expects.
  const Bytef* stream = f.archive->data + KYRN_ARCHIVE_HEADER_SIZE;
  uLong streamBytes = f.archive->size - KYRN_ARCHIVE_HEADER_SIZE;
  for (auto _ : state) {
    auto* out = static_cast<Bytef*>(std::malloc(f.contentBytes));
    // On input this is the buffer's capacity, and uncompress replaces it with the byte count
    // written.
    uLongf outBytes = f.contentBytes;
    if (uncompress(out, &outBytes, stream, streamBytes) != Z_OK) {
      std::free(out);
      state.SkipWithError("uncompress failed");
      break;
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.contentBytes));
}

BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveBlobDecompress)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real and CPU time, the median when the run has repetitions (under
// load, run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true).
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Keeps the median aggregate when there are repetitions, or the plain run when there are
      // none. Runs with errors are never stored.
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if ((median || single) && !run.error_occurred)
        m_times[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                               run.GetAdjustedCPUTime()};
    }
    // The console output is still printed in full.
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio() const {
    auto archive = m_times.find("BM_ArchiveBlobDecompress");
    auto zlib = m_times.find("BM_ZlibUncompress");
    // Prints nothing when either benchmark was filtered out or failed.
    if (archive == m_times.end() || zlib == m_times.end())
      return;
    const Fixture& f = fixture();
    std::printf("\npackage %.1f MiB, archive %.1f MiB\n", f.contentBytes / 1048576.0,
                f.archive->size / 1048576.0);
    std::printf("kyrn_archive_blob_decompress / uncompress, real: %.3f / %.3f ms = %.3fx\n",
                archive->second.real, zlib->second.real, archive->second.real / zlib->second.real);
    std::printf("kyrn_archive_blob_decompress / uncompress, CPU:  %.3f / %.3f ms = %.3fx\n",
                archive->second.cpu, zlib->second.cpu, archive->second.cpu / zlib->second.cpu);
  }

private:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> m_times;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unknown flags end the program with status 1 before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Called only after all runs, when m_times holds both results.
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
