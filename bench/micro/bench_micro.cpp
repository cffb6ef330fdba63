// The plain code on the paths whose cost grows with the station list: the list markup, the
// script-string encoding of that markup, and loading and saving stations.json. Each runs for
// 11, 1,000, 10,000 and 100,000 stations; the bytes per second count the markup's UTF-8 bytes
// (markup, encoding) or the file's bytes (load, save), so the figures compare across sizes.
// A directory answer of 100 and 1,000 stations is read and written as its page call the same way.
#include "bridge/page_functions.h"
#include "bridge/script_string.h"
#include "directory/directory_answer.h"
#include "stations/station_markup.h"
#include "stations/stations_file.h"
#include "support/generated_stations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

using nuvelta::StationList;

const StationList& stations(std::size_t count) {
    static std::map<std::size_t, StationList> made;
    auto it = made.find(count);
    if (it == made.end())
        it = made.emplace(count, nuvelta::bench::generated_stations(count)).first;
    return it->second;
}

std::size_t count_of(const benchmark::State& state) {
    return std::size_t(state.range(0));
}

void finish(benchmark::State& state, std::size_t bytes_per_iteration) {
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes_per_iteration));
    state.SetComplexityN(state.range(0));
    state.counters["stations"] = double(state.range(0));
    state.counters["bytes"] = double(bytes_per_iteration);
}

void BM_ListMarkup(benchmark::State& state) {
    const StationList& list = stations(count_of(state));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string markup = nuvelta::station_list_markup(list);
        bytes = markup.size();
        benchmark::DoNotOptimize(markup);
    }
    finish(state, bytes);
}

void BM_ScriptString(benchmark::State& state) {
    const std::string markup = nuvelta::station_list_markup(stations(count_of(state)));
    const QString text = QString::fromStdString(markup);
    for (auto _ : state) {
        QString literal = nuvelta::script_string(text);
        benchmark::DoNotOptimize(literal);
    }
    finish(state, markup.size());
}

// The loadStations call built in two passes, for comparison with the one-pass build below: the
// UTF-8 markup turned into a QString and then written as a script literal.
void BM_LoadStationsCall(benchmark::State& state) {
    const StationList& list = stations(count_of(state));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string markup = nuvelta::station_list_markup(list);
        QString statement =
            nuvelta::page::loadStations(QString::fromUtf8(markup.data(), qsizetype(markup.size())));
        bytes = markup.size();
        benchmark::DoNotOptimize(statement);
    }
    finish(state, bytes);
}

// The same statement as the list refresh builds it: markup and literal in one pass, in UTF-8,
// decoded once.
void BM_LoadStationsLiteral(benchmark::State& state) {
    const StationList& list = stations(count_of(state));
    const std::size_t bytes = nuvelta::station_list_markup(list).size();
    for (auto _ : state) {
        QString statement = nuvelta::page::loadStations(
            [&list](std::string& out) { nuvelta::append_station_list_literal(out, list); });
        benchmark::DoNotOptimize(statement);
    }
    finish(state, bytes);
}

class FileBench : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& state) override {
        path = dir.filePath(QStringLiteral("stations.json"));
        if (!nuvelta::write_stations_file(path, stations(count_of(state))))
            std::abort();
        bytes = std::size_t(QFile(path).size());
    }
    QTemporaryDir dir;
    QString path;
    std::size_t bytes = 0;
};

BENCHMARK_DEFINE_F(FileBench, Load)(benchmark::State& state) {
    for (auto _ : state) {
        auto loaded = nuvelta::read_stations_file(path);
        if (loaded.state != nuvelta::StationsFileState::Usable)
            state.SkipWithError("the generated file did not load");
        benchmark::DoNotOptimize(loaded);
    }
    finish(state, bytes);
}

BENCHMARK_DEFINE_F(FileBench, Save)(benchmark::State& state) {
    const StationList& list = stations(count_of(state));
    for (auto _ : state) {
        if (!nuvelta::write_stations_file(path, list))
            state.SkipWithError("the save failed");
    }
    finish(state, bytes);
}

void BM_Parse(benchmark::State& state) {
    const std::string text = nuvelta::format_station_list(stations(count_of(state)));
    for (auto _ : state) {
        auto list = nuvelta::parse_station_list(text);
        benchmark::DoNotOptimize(list);
    }
    finish(state, text.size());
}

void BM_Format(benchmark::State& state) {
    const StationList& list = stations(count_of(state));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = nuvelta::format_station_list(list);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    finish(state, bytes);
}

// The program's share of showing a directory search: reading an answer of `n` stations as the
// directory sends them and writing the setDirectoryResults call; the bytes count the answer.
void BM_DirectoryAnswer(benchmark::State& state) {
    std::string answer = "[";
    for (std::size_t i = 0; i < count_of(state); ++i) {
        const std::string n = std::to_string(i);
        answer += (i ? "," : "") + std::string(R"({"changeuuid":"01234567-89ab-cdef-0123-)") + n +
                  R"(","stationuuid":"9617a958-0601-11e8-ae97-)" + n + R"(","name":"Radyo )" + n +
                  R"( FM","url":"http://radyo.example/)" + n +
                  R"(.pls","url_resolved":"https://stream.radyo.example/)" + n +
                  R"(.mp3","homepage":"https://radyo.example/","favicon":"https://radyo.example/)"
                  R"(favicon.png","tags":"pop,türkçe pop,hits","country":"Türkiye",)"
                  R"("countrycode":"TR","state":"İstanbul","language":"turkish","votes":2741,)"
                  R"("codec":"MP3","bitrate":128,"hls":0,"lastcheckok":1,"clickcount":512})";
    }
    answer += "]";
    for (auto _ : state) {
        const auto read = nuvelta::read_directory_answer(answer);
        QString statement = nuvelta::page::setDirectoryResults(nuvelta::directory_view_json(
            nuvelta::DirectoryState::Results, read->stations, 0, true));
        benchmark::DoNotOptimize(statement);
    }
    finish(state, answer.size());
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(11)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Complexity(benchmark::oN)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_ListMarkup)->Apply(sizes);
BENCHMARK(BM_ScriptString)->Apply(sizes);
BENCHMARK(BM_LoadStationsCall)->Apply(sizes);
BENCHMARK(BM_LoadStationsLiteral)->Apply(sizes);
BENCHMARK_REGISTER_F(FileBench, Load)->Apply(sizes);
BENCHMARK_REGISTER_F(FileBench, Save)->Apply(sizes);
BENCHMARK(BM_Parse)->Apply(sizes);
BENCHMARK(BM_Format)->Apply(sizes);
BENCHMARK(BM_DirectoryAnswer)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
