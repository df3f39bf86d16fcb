// glintpad: the practice widget. Shows the chart in a small window that
// follows the program's reload requests, or writes one snapshot as a PNG.

#include "widget/GlintpadEntryView.h"
#include "widget/GlintpadHost.h"
#include "widget/GlintpadWindow.h"
#include "widget/Provider.h"
#include "widget/WidgetConfiguration.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace tactivo::glintpad;

namespace {

struct Options {
    WidgetFamily family = WidgetFamily::small;
    SizeCategory sizeCategory = SizeCategory::standard;
    std::optional<ColorScheme> colorScheme;
    std::optional<std::string> renderFile;
    bool preview = false;
};

void printUsage(std::FILE* stream)
{
    std::fputs("usage: glintpad [--family small|medium|large|extra-large] [--appearance light|dark]\n"
               "                [--text-size standard|extra-large] [--render FILE.png [--preview]]\n",
               stream);
}

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--preview") {
            options.preview = true;
        } else if (argument == "--family" && hasValue) {
            auto family = WidgetConfiguration::family(argv[++i]);
            if (!family)
                return std::nullopt;
            options.family = *family;
        } else if (argument == "--appearance" && hasValue) {
            auto scheme = WidgetConfiguration::colorScheme(argv[++i]);
            if (!scheme)
                return std::nullopt;
            options.colorScheme = scheme;
        } else if (argument == "--text-size" && hasValue) {
            auto category = WidgetConfiguration::sizeCategory(argv[++i]);
            if (!category)
                return std::nullopt;
            options.sizeCategory = *category;
        } else if (argument == "--render" && hasValue) {
            options.renderFile = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (options.preview && !options.renderFile)
        return std::nullopt;
    return options;
}

int render(const Options& options)
{
    const Provider provider;
    SimpleEntry entry;
    provider.getSnapshot(TimelineProviderContext{options.preview},
                         [&entry](SimpleEntry snapshot) { entry = std::move(snapshot); });
    const QSize size = WidgetConfiguration::size(options.family);
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        const GlintpadEntryView view(std::move(entry), options.family,
                                     options.colorScheme.value_or(WidgetConfiguration::currentColorScheme()),
                                     options.sizeCategory);
        view.paint(painter, QSizeF(size));
    }
    QByteArray png;
    QBuffer encoded(&png);
    // Written beside and moved into place only once every byte is out: a
    // failed write leaves no half picture. The flush is checked on its own,
    // as the commit does not see a write refused while emptying its buffer.
    QSaveFile file(QString::fromStdString(*options.renderFile));
    if (!encoded.open(QIODevice::WriteOnly) || !image.save(&encoded, "PNG") || !file.open(QIODevice::WriteOnly) ||
        file.write(png) != png.size() || !file.flush() || !file.commit()) {
        std::fprintf(stderr, "glintpad: cannot write %s\n", options.renderFile->c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit the snapshot's write fails and says so; the
    // signal would kill the program with the partial file left.
    ::signal(SIGXFSZ, SIG_IGN);
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        printUsage(stderr);
        return 2;
    }
    // A snapshot needs no display.
    if (options->renderFile && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("glintpad"));
    QGuiApplication::setDesktopFileName(QStringLiteral("glintpad"));
    if (options->renderFile)
        return render(*options);

    GlintpadWindow window(options->family, options->sizeCategory, options->colorScheme);
    GlintpadHost host([&window](const SimpleEntry& entry) { window.setEntry(entry); });
    host.start();
    window.show();
    return application.exec();
}
