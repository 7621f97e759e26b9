#include "pipelines/image/image_library.h"

#include "platform/log.h"

#include <libheif/heif.h>
#include <vips/vips.h>

#include <mutex>

namespace Tamble::ImageLibrary {
namespace {

struct SuffixScan
{
    QSet<QString> *out;
};

void *collectSuffixes(void *klass, void *a, void *)
{
    auto *scan = static_cast<SuffixScan *>(a);
    const auto *foreign = static_cast<VipsForeignClass *>(klass);
    const auto *operation = static_cast<VipsOperationClass *>(klass);
    if (operation->flags & VIPS_OPERATION_BLOCKED)
        return nullptr;
    // libvips' "raw" is a dump of pixel memory, whose ".raw" suffix only looks like a camera format.
    if (g_str_has_prefix(static_cast<VipsObjectClass *>(klass)->nickname, "raw"))
        return nullptr;
    if (!foreign->suffs)
        return nullptr;
    for (const char **suffix = foreign->suffs; *suffix; ++suffix) {
        QString text = QString::fromUtf8(*suffix).toLower();
        if (text.startsWith(u'.'))
            text.remove(0, 1);
        if (!text.isEmpty())
            scan->out->insert(text);
    }
    return nullptr;
}

// libvips lists the HEIF suffixes whether or not libheif was built with the codec behind them.
void keepHeifSuffixesWithCodec(QSet<QString> &suffixes, bool encoding)
{
    const auto has = [encoding](heif_compression_format format) {
        return encoding ? heif_have_encoder_for_format(format) != 0 : heif_have_decoder_for_format(format) != 0;
    };
    if (!has(heif_compression_HEVC)) {
        suffixes.remove(QStringLiteral("heic"));
        suffixes.remove(QStringLiteral("heif"));
    }
    if (!has(heif_compression_AV1))
        suffixes.remove(QStringLiteral("avif"));
}

QSet<QString> scan(const char *base, bool encoding)
{
    QSet<QString> suffixes;
    if (!start())
        return suffixes;
    SuffixScan state{&suffixes};
    vips_foreign_map(base, collectSuffixes, &state, nullptr);
    keepHeifSuffixesWithCodec(suffixes, encoding);
    return suffixes;
}

} // namespace

bool start()
{
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("tamble") != 0) {
            qCCritical(Log::app, "Could not start the image library: %s", vips_error_buffer());
            vips_error_clear();
            return;
        }
        vips_block_untrusted_set(TRUE);
        heif_init(nullptr);
        started = true;
    });
    return started;
}

const QSet<QString> &readableSuffixes()
{
    static const QSet<QString> suffixes = scan("VipsForeignLoad", false);
    return suffixes;
}

const QSet<QString> &writableSuffixes()
{
    static const QSet<QString> suffixes = scan("VipsForeignSave", true);
    return suffixes;
}

} // namespace Tamble::ImageLibrary
