/*
 * Holds the expected factory presets as plain data, so that a test can compare what the program
 * builds with text written apart from it. A row pairs the short texts that identify a preset with
 * its whole recipe as one JSON object, and the rows run in the order of their ids, whose last
 * digit goes from 1 to E. Nothing here parses or checks the JSON, so a slip in a row stays unseen
 * until something reads that row.
 */
#pragma once

#include <QByteArray>

namespace Tamble::Testing {

// The fourteen factory presets as the product defines them, written out independently of the code:
// identifier, name key, symbol, Finder-menu flag and the recipe's JSON.
struct FactoryRow
{
    // A UUID as upper-case text without braces. QUuid::toString() gives lower-case letters, so a
    // comparison by text has to bring both sides to one case first; the letters in the shared
    // prefix make even the first id differ otherwise.
    const char *id;
    // This and the two texts around it point at string literals, so a row owns nothing through
    // them and they last as long as the program.
    const char *nameKey;
    // Rows are filled by position and three neighbouring fields have the same type, so two swapped
    // texts would still compile: keep the order id, key, symbol.
    const char *symbolName;
    // True in six rows, those whose ids end in 1, 2, 3, 5, 8 and 9.
    bool finderMenu;
    // Compact JSON: no spaces between tokens, and keys in alphabetical order at each level, such
    // as dpi, grayscale, imageSizeMax, quality within pdf. A comparison byte by byte depends on
    // both. A choice that can carry a value is an object whose single key names the case, with an
    // unnamed value under _0; an empty object, as under none, means the case carries nothing.
    // Parts that do not apply are left out, not written as null: the remux row has a video part
    // without codec or frameRateCap.
    QByteArray recipeJson;
};

// Being inline, the table is one object shared by the sources that include it. QByteArray keeps it
// from being a compile-time constant: it is filled during static initialization, so read it from
// test bodies, not from the constructor of another static object. The sizes under targetBytes are
// plain byte counts: 18874368 is 18 x 1024 x 1024, and 14680064 is 14 x 1024 x 1024. A recipe's
// raw string ends at the first closing parenthesis followed by a quote, so that pair must not
// occur inside the JSON.
inline const FactoryRow kFactoryTable[] = {
    {"54616D62-6C65-4000-8000-000000000001", "preset.email.name", "paperplane", true,
     R"({"appliesTo":["image"],"color":"srgb","conflict":"keepBoth","destination":{"mirror":{"subfolderName":"Tamble"}},"merge":"perFile","metadata":"stripLocation","nameTemplate":"{name}","output":{"type":{"_0":"public.jpeg"}},"preserveFileDates":false,"quality":{"targetBytes":{"_0":18874368}},"resize":{"none":{}}})"},
    {"54616D62-6C65-4000-8000-000000000002", "preset.web_image.name", "globe", true,
     R"({"appliesTo":["image"],"color":"srgb","conflict":"keepBoth","destination":{"mirror":{"subfolderName":"Tamble"}},"merge":"perFile","metadata":"stripAll","nameTemplate":"{name}","output":{"type":{"_0":"public.jpeg"}},"preserveFileDates":false,"quality":{"manual":{"_0":80}},"resize":{"longEdge":{"_0":1920}}})"},
    {"54616D62-6C65-4000-8000-000000000003", "preset.heic_to_jpeg.name", "photo", true,
     R"({"appliesTo":["image"],"color":"keep","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"perFile","metadata":"stripLocation","nameTemplate":"{name}","output":{"type":{"_0":"public.jpeg"}},"preserveFileDates":true,"quality":{"manual":{"_0":90}},"resize":{"none":{}},"sourceTypes":["public.heic","public.heif"]})"},
    {"54616D62-6C65-4000-8000-000000000004", "preset.raw_to_jpeg.name", "camera", false,
     R"({"appliesTo":["image"],"color":"srgb","conflict":"keepBoth","destination":{"mirror":{"subfolderName":"Tamble"}},"merge":"perFile","metadata":"stripLocation","nameTemplate":"{name}","output":{"type":{"_0":"public.jpeg"}},"preserveFileDates":true,"quality":{"manual":{"_0":90}},"resize":{"longEdge":{"_0":3000}},"sourceTypes":["public.camera-raw-image"]})"},
    {"54616D62-6C65-4000-8000-000000000005", "preset.shrink_pdf.name", "doc.badge.arrow.up", true,
     R"({"appliesTo":["pdf"],"color":"keep","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"perFile","metadata":"keepAll","nameTemplate":"{name}","output":{"keepSource":{}},"pdf":{"dpi":144,"grayscale":false,"imageSizeMax":2400,"quality":0.7},"preserveFileDates":true,"quality":{"manual":{"_0":100}},"resize":{"none":{}}})"},
    {"54616D62-6C65-4000-8000-000000000006", "preset.to_png.name", "square.on.square", false,
     R"({"appliesTo":["image"],"color":"keep","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"perFile","metadata":"stripLocation","nameTemplate":"{name}","output":{"type":{"_0":"public.png"}},"preserveFileDates":true,"quality":{"manual":{"_0":100}},"resize":{"none":{}}})"},
    {"54616D62-6C65-4000-8000-000000000007", "preset.images_to_pdf.name", "doc.on.doc", false,
     R"({"appliesTo":["image","pdf"],"color":"srgb","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"allIntoOnePDF","metadata":"stripAll","nameTemplate":"{name}","output":{"type":{"_0":"com.adobe.pdf"}},"pdf":{"dpi":200,"grayscale":false,"imageSizeMax":3200,"quality":0.85},"preserveFileDates":false,"quality":{"manual":{"_0":85}},"resize":{"none":{}}})"},
    {"54616D62-6C65-4000-8000-000000000008", "preset.screenshot.name", "rectangle.on.rectangle", true,
     R"({"appliesTo":["image"],"color":"srgb","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"perFile","metadata":"stripAll","nameTemplate":"{name}","output":{"type":{"_0":"public.jpeg"}},"preserveFileDates":false,"quality":{"manual":{"_0":85}},"resize":{"scale":{"_0":0.5}}})"},
    {"54616D62-6C65-4000-8000-000000000009", "preset.video_send.name", "video", true,
     R"({"appliesTo":["video"],"color":"srgb","conflict":"keepBoth","destination":{"mirror":{"subfolderName":"Tamble"}},"merge":"perFile","metadata":"stripLocation","nameTemplate":"{name}","output":{"type":{"_0":"public.mpeg-4"}},"preserveFileDates":false,"quality":{"targetBytes":{"_0":14680064}},"resize":{"longEdge":{"_0":1280}},"video":{"audio":"reencode","audioBitrateKbps":128,"codec":"avc1","frameRateCap":30,"tier":"balanced"}})"},
    {"54616D62-6C65-4000-8000-00000000000A", "preset.video_web.name", "play.rectangle", false,
     R"({"appliesTo":["video"],"color":"srgb","conflict":"keepBoth","destination":{"mirror":{"subfolderName":"Tamble"}},"merge":"perFile","metadata":"stripAll","nameTemplate":"{name}","output":{"type":{"_0":"public.mpeg-4"}},"preserveFileDates":false,"quality":{"manual":{"_0":100}},"resize":{"longEdge":{"_0":1920}},"video":{"audio":"reencode","audioBitrateKbps":128,"codec":"avc1","frameRateCap":30,"tier":"balanced"}})"},
    {"54616D62-6C65-4000-8000-00000000000B", "preset.remux.name", "arrow.left.arrow.right", false,
     R"({"appliesTo":["video"],"color":"keep","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"perFile","metadata":"stripLocation","nameTemplate":"{name}","output":{"type":{"_0":"public.mpeg-4"}},"preserveFileDates":true,"quality":{"manual":{"_0":100}},"resize":{"none":{}},"video":{"audio":"keep","audioBitrateKbps":128,"tier":"balanced"}})"},
    {"54616D62-6C65-4000-8000-00000000000C", "preset.extract_audio.name", "waveform", false,
     R"({"appliesTo":["video"],"audio":{"bitrateKbps":256},"color":"keep","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"perFile","metadata":"stripLocation","nameTemplate":"{name}","output":{"type":{"_0":"com.apple.m4a-audio"}},"preserveFileDates":true,"quality":{"manual":{"_0":100}},"resize":{"none":{}}})"},
    {"54616D62-6C65-4000-8000-00000000000D", "preset.audio_share.name", "music.note", false,
     R"({"appliesTo":["audio"],"audio":{"bitrateKbps":192},"color":"keep","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"perFile","metadata":"stripLocation","nameTemplate":"{name}","output":{"type":{"_0":"com.apple.m4a-audio"}},"preserveFileDates":true,"quality":{"manual":{"_0":100}},"resize":{"none":{}}})"},
    {"54616D62-6C65-4000-8000-00000000000E", "preset.video_gif.name", "photo.stack", false,
     R"({"appliesTo":["video"],"color":"keep","conflict":"keepBoth","destination":{"sameFolder":{}},"merge":"perFile","metadata":"stripAll","nameTemplate":"{name}","output":{"type":{"_0":"com.compuserve.gif"}},"preserveFileDates":false,"quality":{"manual":{"_0":100}},"resize":{"longEdge":{"_0":480}},"video":{"audio":"drop","audioBitrateKbps":128,"gifFramesPerSecond":10,"gifMaximumSeconds":10,"tier":"balanced"}})"},
};

} // namespace Tamble::Testing
