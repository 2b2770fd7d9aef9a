// demo: every installed routine on the built-in scene, each result and a contact sheet as PNG
// files, and a table of the time and megapixels per second of each routine call.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/module_loader.h"
#include "tools/contact_sheet.h"
#include "tools/demo_scene.h"
#include "tools/filter_commands.h"
#include "tools/png_files.h"

namespace quorvane_run {

namespace {

// One row of the demo's table. The choose function sets only the options that differ from the
// defaults; its lambdas capture nothing, which lets them convert to a plain function pointer.
struct DemoRun {
    // Must be unique, since two runs with the same name would write to the same file.
    const char* name;   // file name and label
    Command command;
    bool wideInput;     // the 16-bit scene
    void (*choose)(RunOptions&);
};

const DemoRun kDemoRuns[] = {
    {"median8 r1", Command::kMedian, false, [](RunOptions& o) { o.radius = 1; }},
    {"median8 r2", Command::kMedian, false, [](RunOptions& o) { o.radius = 2; }},
    {"median8 r5", Command::kMedian, false, [](RunOptions& o) { o.radius = 5; }},
    {"median8 r15", Command::kMedian, false, [](RunOptions& o) { o.radius = 15; }},
    {"median8 r40", Command::kMedian, false, [](RunOptions& o) { o.radius = 40; }},
    {"median16 r1", Command::kMedian, true, [](RunOptions& o) { o.radius = 1; }},
    {"median16 r5", Command::kMedian, true, [](RunOptions& o) { o.radius = 5; }},
    {"median16 r15", Command::kMedian, true, [](RunOptions& o) { o.radius = 15; }},
    {"smooth16 r3 gauss20", Command::kSmooth, true,
     [](RunOptions& o) { o.radius = 3, o.weights = WeightTableShape{WeightShape::kGaussian, 20}; }},
    {"smoothfloat r3 t20", Command::kSmooth, false,
     [](RunOptions& o) { o.radius = 3, o.floatSmoothing = true, o.threshold = 20; }},
    {"smoothfloat r15 t20", Command::kSmooth, false,
     [](RunOptions& o) { o.radius = 15, o.floatSmoothing = true, o.threshold = 20; }},
    {"convolve box5", Command::kConvolve, true,
     [](RunOptions& o) { o.kernel = KernelChoice{KernelShape::kBox, 5, 5, {}}; }},
    {"convolve disc15", Command::kConvolve, true,
     [](RunOptions& o) { o.kernel = KernelChoice{KernelShape::kDisc, 15, 15, {}}; }},
    // The diffusion's megapixels per second count every time step.
    {"diffuse iso 20", Command::kDiffuse, false, [](RunOptions& o) { o.iterations = 20; }},
    {"diffuse edge 50", Command::kDiffuse, false,
     [](RunOptions& o) { o.iterations = 50, o.coefficients = DiffusionCoefficients::kEdge; }},
};

// Any command without its own case falls through to the diffusion, so a new kind of run in the
// table needs a case here as well.
PictureFilter FilterFor(Command command) {
    switch (command) {
        case Command::kMedian: return &MedianPicture;
        case Command::kSmooth: return &SmoothPicture;
        case Command::kConvolve: return &ConvolvePicture;
        default: return &DiffusePicture;
    }
}

// Turns "median8 r1" into "median8_r1.png".
std::string FileName(const char* name) {
    std::string file = name;
    for (char& c : file)
        if (c == ' ') c = '_';
    return file + ".png";
}

}  // namespace

int RunDemo(const RunOptions& given) {
    RunOptions defaults = given;
    defaults.scale = SixteenBitScale::kFit;  // the scene widened to 16 bits spans the full range
    defaults.threads = ThreadsToUse(defaults);
    if (defaults.modulePath.empty()) defaults.modulePath = host::DefaultModulePath();
    std::string error;
    ModuleSession session;
    if (!StartModuleSession(defaults.modulePath, &session, &error)) return Fail(error);
    if (mkdir(defaults.outputDirectory.c_str(), 0755) != 0 && errno != EEXIST)
        return Fail("cannot create " + defaults.outputDirectory + ": " + std::strerror(errno));

    const Picture scene = MakeDemoScene(1024, 768);
    const Picture wideScene = WidenTo16Bits(scene);
    const std::string directory = defaults.outputDirectory + "/";
    if (!WritePngInPlace(directory + "input.png", scene, &error)) return Fail(error);

    std::vector<std::unique_ptr<Picture>> results;
    std::vector<SheetTile> tiles{{"input", &scene}};
    const double megapixels = double(scene.width) * scene.height / 1e6;
    std::printf("module %s, %d thread%s, scene %dx%d (diffusion: MP/s per time step)\n",
                defaults.modulePath.c_str(),
                defaults.threads, defaults.threads == 1 ? "" : "s", scene.width, scene.height);
    std::printf("%-22s %5s %10s %10s  %s\n", "routine", "slot", "ms", "MP/s", "output");
    for (const DemoRun& run : kDemoRuns) {
        RunOptions options = defaults;
        options.command = run.command;
        run.choose(options);
        const Picture& input = run.wideInput ? wideScene : scene;
        const host::FilterSlot slot = SlotFor(run.command, input, options);
        if (!IsInstalled(session, slot)) {
            std::printf("%-22s %5d %10s %10s  %s\n", run.name, int(slot), "-", "-",
                        (std::string("not installed: ") + SlotDescription(slot)).c_str());
            continue;
        }
        auto output = std::make_unique<Picture>(input);
        RoutineTiming timing;
        if (!FilterFor(run.command)(session, options, output.get(), &timing, &error))
            return Fail(std::string(run.name) + ": " + error);
        const std::string path = directory + FileName(run.name);
        if (!WritePngInPlace(path, *output, &error)) return Fail(error);
        const int steps = run.command == Command::kDiffuse ? options.iterations : 1;
        const double seconds = timing.wallSeconds;
        std::printf("%-22s %5d %10.2f %10.2f  %s\n", run.name, int(slot), seconds * 1e3,
                    megapixels * steps / seconds, path.c_str());
        tiles.push_back({run.name, output.get()});
        results.push_back(std::move(output));
    }
    const std::string sheetPath = directory + "contact_sheet.png";
    if (!WritePngInPlace(sheetPath, BuildContactSheet(tiles, 4), &error)) return Fail(error);
    std::printf("contact sheet: %s\n", sheetPath.c_str());
    return 0;
}

}  // namespace quorvane_run
