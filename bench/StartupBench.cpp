// The client's start against the platform's own: how long after the client started its first frame
// is done (from its `Frame times:` line, headless, one frame) against FirstTriangle,
// the least program that shows a GL frame here, in the same run. The programs take turns, each
// round in a rotated order, after one unmeasured warm-up of each (Mesa's shader cache and the
// page cache warm), so that the machine's load falls on all of them alike; the load is reported.
//
// Usage: StartupBench [--rounds N] [--size WIDTHxHEIGHT] [CLIENT[@BUNDLE]]...
// With no client, this build's client on its sample bundle; a client of another build tree starts
// on that tree's sample bundle unless one is given. Several clients (an old build and a
// new one) are measured in the same rounds. The clients run with the environment as given: unset
// ALSOFT_DRIVERS to count OpenAL's search for a sound device as a player's machine does.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef STARTUP_BENCH_CLIENT
#define STARTUP_BENCH_CLIENT "tankclient"
#endif
#ifndef STARTUP_BENCH_BUNDLE
#define STARTUP_BENCH_BUNDLE "data/sample"
#endif

namespace {

struct Program {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<double> firstFrame;  // seconds after the program's image started
    std::vector<double> cpu;         // process CPU of the whole run, seconds
    std::vector<double> wall;        // the whole run from fork to exit, seconds
};

struct Run {
    bool ok = false;
    double firstFrame = 0.0;
    double cpu = 0.0;
    double wall = 0.0;
};

// Runs the program with its output in a pipe; the first frame's time from its report line.
Run RunOnce(const Program& program) {
    Run run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return run;
    const auto forked = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return run;
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> argv;
        for (const std::string& argument : program.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", program.name.c_str(), output.c_str());
        return run;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - forked).count();
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    // The client: "... first frame done 0.85 s after the client started (...";
    // FirstTriangle: "First triangle: done 0.190 s after the program started; ...". Both count from
    // their image's first code.
    static const char* const patterns[][2] = {{"first frame done ", " s after the client started"},
                                              {"First triangle: done ", " s after the program started"}};
    for (const auto& pattern : patterns) {
        const size_t at = output.find(pattern[0]);
        if (at == std::string::npos)
            continue;
        const char* number = output.c_str() + at + std::strlen(pattern[0]);
        char* end = nullptr;
        run.firstFrame = std::strtod(number, &end);
        run.ok = end != number && std::strncmp(end, pattern[1], std::strlen(pattern[1])) == 0;
        break;
    }
    if (!run.ok)
        std::fprintf(stderr, "%s printed no first-frame time:\n%s\n", program.name.c_str(), output.c_str());
    return run;
}

double Quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

double LoadAverage() {
    double load = -1.0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(file);
    }
    return load;
}

std::string Directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 11;
    std::string size = "1136x640";
    std::vector<std::string> clients;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (argument == "--size" && i + 1 < argc) {
            size = argv[++i];
        } else if (!argument.empty() && argument[0] != '-') {
            clients.push_back(argument);
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--size WIDTHxHEIGHT] [CLIENT[@BUNDLE]]...\n", argv[0]);
            return 2;
        }
    }
    if (rounds < 1)
        rounds = 1;
    if (clients.empty())
        clients.push_back(std::string(STARTUP_BENCH_CLIENT) + "@" + STARTUP_BENCH_BUNDLE);

    char documents[] = "/tmp/startupbench-XXXXXX";
    if (!mkdtemp(documents)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::vector<Program> programs;
    programs.push_back({"FirstTriangle", {Directory(argv[0]) + "/FirstTriangle", size}, {}, {}, {}});
    for (size_t i = 0; i < clients.size(); ++i) {
        const size_t at = clients[i].find('@');
        const std::string client = clients[i].substr(0, at);
        // A build tree's client (BUILD/src/app/tankclient) starts on that tree's sample bundle.
        const std::string bundle = at == std::string::npos ? Directory(Directory(Directory(client))) + "/data/sample"
                                                           : clients[i].substr(at + 1);
        if (access((bundle + "/gamedata").c_str(), R_OK) != 0) {
            std::fprintf(stderr, "%s holds no game data: give the bundle as CLIENT@BUNDLE\n", bundle.c_str());
            return 2;
        }
        const std::string own = std::string(documents) + "/client" + std::to_string(i);
        programs.push_back(
            {client,
             {client, "--bundle", bundle, "--documents", own, "--headless", "--frames", "1", "--size", size},
             {},
             {},
             {}});
    }

    for (const Program& program : programs) {
        if (!RunOnce(program).ok)
            return 1;
    }
    std::vector<double> loads = {LoadAverage()};
    std::vector<std::vector<double>> ratios(programs.size());
    for (int round = 0; round < rounds; ++round) {
        std::vector<Run> runs(programs.size());
        for (size_t k = 0; k < programs.size(); ++k) {
            const size_t index = (static_cast<size_t>(round) + k) % programs.size();
            runs[index] = RunOnce(programs[index]);
            if (!runs[index].ok)
                return 1;
        }
        for (size_t index = 0; index < programs.size(); ++index) {
            programs[index].firstFrame.push_back(runs[index].firstFrame);
            programs[index].cpu.push_back(runs[index].cpu);
            programs[index].wall.push_back(runs[index].wall);
            if (runs[0].firstFrame > 0.0)
                ratios[index].push_back(runs[index].firstFrame / runs[0].firstFrame);
        }
        loads.push_back(LoadAverage());
    }

    // The processors the runs may use (taskset narrows them), of those online.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
    std::printf("%d rounds, %d of %d processors; load average (1 min) %.1f at the start, median %.1f, highest %.1f\n",
                rounds, usable, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), loads.front(), Quantile(loads, 0.5),
                *std::max_element(loads.begin(), loads.end()));
    std::printf("%-48s %28s %22s %16s %16s\n", "program", "first frame s (25% med 75%)", "x FirstTriangle (med)",
                "run CPU s (med)", "run wall s (med)");
    for (size_t index = 0; index < programs.size(); ++index) {
        const Program& program = programs[index];
        std::printf("%-48s %8.3f %8.3f %8.3f %16.2f (%.2f-%.2f) %12.3f %16.3f\n", program.name.c_str(),
                    Quantile(program.firstFrame, 0.25), Quantile(program.firstFrame, 0.5),
                    Quantile(program.firstFrame, 0.75), Quantile(ratios[index], 0.5), Quantile(ratios[index], 0.0),
                    Quantile(ratios[index], 1.0), Quantile(program.cpu, 0.5), Quantile(program.wall, 0.5));
    }
    std::error_code error;
    std::filesystem::remove_all(documents, error);
    return 0;
}
