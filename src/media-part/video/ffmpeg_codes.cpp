/*
 * Translates between FFmpeg's codec parameters and the short codes the rest of the program uses
 * for formats. codeOf settles a stream's code from its container tag, codec id and profile, and
 * streamDescription packs that code into a number and adds the bit depth. In the other direction,
 * encoderFor picks an encoder for a code and tagOf turns a code into a container tag. Two byte
 * orders are in use: tags hold the first character in the lowest byte, format ids in the highest.
 */
#include "media-part/video/ffmpeg_codes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace Tamble::FFmpegCodes {
namespace {

// Reads the lowest byte first, so 0x31637661 becomes "avc1". One byte outside printable ASCII
// empties the whole result, which also makes a tag of 0 count as no tag.
QString tagText(quint32 tag)
{
    QString text;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = char((tag >> shift) & 0xff);
        if (c < 0x20 || c > 0x7e)
            return {};
        text.append(QLatin1Char(c));
    }
    return text;
}

// The usual code of a codec, as the media frameworks of the platforms name it.
// clang-format off
const std::pair<AVCodecID, const char *> kCodecCodes[] = {
    {AV_CODEC_ID_H264, "avc1"},
    {AV_CODEC_ID_HEVC, "hvc1"},
    {AV_CODEC_ID_MJPEG, "jpeg"},
    {AV_CODEC_ID_MJPEGB, "mjpb"},
    {AV_CODEC_ID_DNXHD, "AVdn"},
    {AV_CODEC_ID_QTRLE, "rle "},
    {AV_CODEC_ID_MPEG4, "mp4v"},
    {AV_CODEC_ID_MPEG1VIDEO, "mp1v"},
    {AV_CODEC_ID_MPEG2VIDEO, "mp2v"},
    {AV_CODEC_ID_AV1, "av01"},
    {AV_CODEC_ID_VP9, "vp09"},
    {AV_CODEC_ID_VP8, "vp08"},
    {AV_CODEC_ID_H263, "h263"},
    {AV_CODEC_ID_SVQ1, "SVQ1"},
    {AV_CODEC_ID_SVQ3, "SVQ3"},
    {AV_CODEC_ID_CINEPAK, "cvid"},
    {AV_CODEC_ID_PNG, "png "},

    {AV_CODEC_ID_MP3, ".mp3"},
    {AV_CODEC_ID_MP2, ".mp2"},
    {AV_CODEC_ID_MP1, ".mp1"},
    {AV_CODEC_ID_ALAC, "alac"},
    {AV_CODEC_ID_FLAC, "flac"},
    {AV_CODEC_ID_AC3, "ac-3"},
    {AV_CODEC_ID_EAC3, "ec-3"},
    {AV_CODEC_ID_OPUS, "opus"},
    {AV_CODEC_ID_AMR_NB, "samr"},
    {AV_CODEC_ID_AMR_WB, "sawb"},
    {AV_CODEC_ID_PCM_MULAW, "ulaw"},
    {AV_CODEC_ID_PCM_ALAW, "alaw"},
    {AV_CODEC_ID_ADPCM_IMA_QT, "ima4"},
    {AV_CODEC_ID_GSM, "agsm"},
    {AV_CODEC_ID_QDM2, "QDM2"},
    {AV_CODEC_ID_QDMC, "QDMC"},
};

// Integer and float PCM, which the frameworks all call linear PCM.
const AVCodecID kLinearPCM[] = {
    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_U16LE, AV_CODEC_ID_PCM_U16BE,
    AV_CODEC_ID_PCM_S8, AV_CODEC_ID_PCM_U8, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE,
    AV_CODEC_ID_PCM_U24LE, AV_CODEC_ID_PCM_U24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE,
    AV_CODEC_ID_PCM_U32LE, AV_CODEC_ID_PCM_U32BE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE,
    AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_S64LE, AV_CODEC_ID_PCM_S64BE,
    AV_CODEC_ID_PCM_F24LE, AV_CODEC_ID_PCM_F16LE,
};

// Indexed by FFmpeg's ProRes profile number, from 0 for proxy to 5 for 4444 XQ, so the order must
// not change.
const char *const kProResByProfile[] = {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"};

// Looked up by the code on the left. The ProRes rows share one encoder and differ in the profile
// name; a null pointer stands where no profile is named.
const std::pair<const char *, VideoEncoder> kEncoders[] = {
    {"avc1", {"libx264", nullptr, "avc1"}},
    {"hvc1", {"libx265", nullptr, "hvc1"}},
    {"apco", {"prores_ks", "proxy", "apco"}},
    {"apcs", {"prores_ks", "lt", "apcs"}},
    {"apcn", {"prores_ks", "standard", "apcn"}},
    {"apch", {"prores_ks", "hq", "apch"}},
    {"ap4h", {"prores_ks", "4444", "ap4h"}},
    {"ap4x", {"prores_ks", "4444xq", "ap4x"}},
    {"jpeg", {"mjpeg", nullptr, "jpeg"}},
};
// clang-format on

bool isLinearPCM(AVCodecID id)
{
    return std::find(std::begin(kLinearPCM), std::end(kLinearPCM), id) != std::end(kLinearPCM);
}

QString aacCode(int profile)
{
    // Profiles not listed, plain AAC-LC and unknown ones among them, fall to the default. Its
    // trailing space keeps the code at four characters, which streamDescription needs to form an
    // id.
    switch (profile) {
    case FF_PROFILE_AAC_HE: return QStringLiteral("aach");
    case FF_PROFILE_AAC_HE_V2: return QStringLiteral("aacp");
    case FF_PROFILE_AAC_LD: return QStringLiteral("aacl");
    case FF_PROFILE_AAC_ELD: return QStringLiteral("aace");
    default: return QStringLiteral("aac ");
    }
}

// Puts the first character in the highest byte: "avc1" gives 0x61766331. Reads four bytes
// unchecked, so the caller must make sure they exist. The quint8 casts keep a char above 0x7f from
// being sign-extended over the other bytes.
quint32 fourCC(const char *code)
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
        | quint32(quint8(code[3]));
}

} // namespace

// The first rule that matches wins: a video stream's own tag if the caller asks for it, then AAC,
// PCM and ProRes, then the table, then the tag of a codec the table lacks, and last FFmpeg's name
// for the codec. Empty only when there is neither a usable tag nor a codec id.
QString codeOf(const AVCodecParameters &stream, bool sampleEntryIsCode)
{
    const AVCodecID id = stream.codec_id;
    const QString tag = tagText(stream.codec_tag);
    // An encrypted sample entry hides the real one; the codec id still tells it.
    const bool tagIsEncryption = tag == u"encv" || tag == u"enca";
    if (stream.codec_type == AVMEDIA_TYPE_VIDEO && sampleEntryIsCode && !tag.isEmpty() && !tagIsEncryption)
        return tag;

    if (id == AV_CODEC_ID_AAC)
        return aacCode(stream.profile);
    if (isLinearPCM(id))
        return QStringLiteral("lpcm");
    if (id == AV_CODEC_ID_PRORES) {
        const int profile = stream.profile;
        if (profile >= 0 && profile < int(std::size(kProResByProfile)))
            return QString::fromLatin1(kProResByProfile[profile]);
        // An unknown profile is negative in FFmpeg and lands here too, as the standard flavour.
        return QStringLiteral("apcn");
    }
    for (const auto &[codecID, code] : kCodecCodes) {
        if (codecID == id)
            return QString::fromLatin1(code);
    }
    if (!tag.isEmpty() && !tagIsEncryption)
        return tag;
    // This name can be longer than four characters, such as "vorbis".
    if (id != AV_CODEC_ID_NONE)
        return QString::fromLatin1(avcodec_get_name(id));
    return {};
}

MediaFacts::StreamDescription streamDescription(const AVCodecParameters &stream)
{
    MediaFacts::StreamDescription description;
    const QByteArray code = codeOf(stream, false).toLatin1();
    // A code of another length can't be packed into 32 bits, so formatID keeps its initial value.
    if (code.size() == 4)
        description.formatID = fourCC(code.constData());
    // The raw depth comes first because samples may be stored wider than they are: 24 significant
    // bits in 32-bit words count as 24.
    const int bits = stream.bits_per_raw_sample > 0 ? stream.bits_per_raw_sample : stream.bits_per_coded_sample;
    if (stream.codec_id == AV_CODEC_ID_ALAC || stream.codec_id == AV_CODEC_ID_FLAC) {
        // The source-bit-depth flags of lossless formats: 1 = 16, 2 = 20, 3 = 24, 4 = 32 bits.
        switch (bits) {
        case 16: description.formatFlags = 1; break;
        case 20: description.formatFlags = 2; break;
        case 24: description.formatFlags = 3; break;
        case 32: description.formatFlags = 4; break;
        default: break;
        }
    }
    if (isLinearPCM(stream.codec_id)) {
        const int exact = av_get_exact_bits_per_sample(stream.codec_id);
        // For PCM the codec id itself fixes the depth, so S16LE gives 16 whatever the stream's
        // fields say. The clamp to 0 keeps a negative depth from becoming a huge unsigned number.
        description.bitsPerChannel = quint32(exact > 0 ? exact : std::max(bits, 0));
    } else {
        description.bitsPerChannel = quint32(std::max(bits, 0));
    }
    return description;
}

MediaFacts::TransferFunction transferFunction(const AVCodecParameters &stream)
{
    switch (stream.color_trc) {
    case AVCOL_TRC_ARIB_STD_B67: return MediaFacts::TransferFunction::hlg;
    case AVCOL_TRC_SMPTE2084: return MediaFacts::TransferFunction::pq;
    default: return MediaFacts::TransferFunction::sdr;
    }
}

// Matches the exact code, case included; "hev1" finds nothing although "hvc1" does.
std::optional<VideoEncoder> encoderFor(const QString &code)
{
    for (const auto &[c, encoder] : kEncoders) {
        if (code == QLatin1StringView(c))
            return encoder;
    }
    return std::nullopt;
}

// The inverse of tagText for four printable characters: "hvc1" gives 0x31637668. A shorter code
// leaves the upper bytes zero, and characters past the fourth are ignored.
quint32 tagOf(QStringView code)
{
    const QByteArray bytes = code.toLatin1();
    quint32 tag = 0;
    for (int i = 0; i < 4 && i < bytes.size(); ++i)
        tag |= quint32(quint8(bytes[i])) << (8 * i);
    return tag;
}

} // namespace Tamble::FFmpegCodes
