// Prepares a private home for the remux benchmark's command-line runs: onboarding done, and a saved
// preset beside the factory ones, "Bench HEVC" (an MP4 with the video re-encoded as HEVC at the
// balanced tier, full size, sound kept, no metadata), for the memory case of a UHD clip. Run with
// HOME and the XDG folders pointing at that home; a second run adds nothing.
#include "platform/bundle_info.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "store/preset_store.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Tamble;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program's name places its store; the preset must land where `tamble convert` looks.
    QCoreApplication::setApplicationName(BundleInfo::name());
    // Factory presets are seeded under their names in the language in use.
    installUILanguage(resolveUILanguage(QStringLiteral("en")));
    UserDefaults::standard().set(QString::fromLatin1(kOnboardingCompletedKey), true);
    PresetStore &store = PresetStore::shared();
    const QString name = QStringLiteral("Bench HEVC");
    const QList<Preset *> saved = store.presets();
    if (std::any_of(saved.cbegin(), saved.cend(), [&](const Preset *p) { return p->name() == name; }))
        return 0;
    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    recipe.appliesTo = {InputKind::video};
    recipe.output = ConvertRecipe::Output::type(QStringLiteral("public.mpeg-4"));
    recipe.quality = ConvertRecipe::Quality::manual(100);
    recipe.resize = ConvertRecipe::Resize::none();
    recipe.metadata = ConvertRecipe::Metadata::stripAll;
    VideoProfile video;
    video.codec = QStringLiteral("hvc1");
    video.tier = VideoProfile::Tier::balanced;
    video.audio = VideoProfile::AudioMode::keep;
    recipe.video = video;
    PresetStore::Edit edit{name, QStringLiteral("video"), false, recipe};
    if (!store.commit(edit)) {
        std::fprintf(stderr, "could not save the preset %s\n", qPrintable(name));
        return 1;
    }
    return 0;
}
