// Prepares a private home for the image benchmark's command-line runs: onboarding done, and two
// saved presets beside "Web Image" that differ from it only in their format, "Bench WebP" and
// "Bench AVIF" (quality 80, long edge 1920, sRGB, no metadata). Run with HOME and the XDG folders
// pointing at that home; a second run adds nothing.
#include "platform/bundle_info.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>

using namespace Tamble;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program's name places its store; the presets must land where `tamble convert` looks.
    QCoreApplication::setApplicationName(BundleInfo::name());
    // Factory presets are seeded under their names in the language in use.
    installUILanguage(resolveUILanguage(QStringLiteral("en")));
    UserDefaults::standard().set(QString::fromLatin1(kOnboardingCompletedKey), true);
    PresetStore &store = PresetStore::shared();
    const std::pair<const char *, const char *> formats[] = {{"Bench WebP", "org.webmproject.webp"},
                                                             {"Bench AVIF", "public.avif"}};
    for (const auto &[name, type] : formats) {
        const QString presetName = QString::fromLatin1(name);
        const QList<Preset *> saved = store.presets();
        if (std::any_of(saved.cbegin(), saved.cend(), [&](const Preset *p) { return p->name() == presetName; }))
            continue;
        ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
        recipe.output = ConvertRecipe::Output::type(QString::fromLatin1(type));
        PresetStore::Edit edit{presetName, QStringLiteral("photo"), false, recipe};
        if (!store.commit(edit)) {
            std::fprintf(stderr, "could not save the preset %s\n", name);
            return 1;
        }
    }
    return 0;
}
