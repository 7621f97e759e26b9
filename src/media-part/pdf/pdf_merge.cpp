/*
 * Joins PDFs and images into one PDF in the order given, and reports the page count, the skipped
 * inputs and the bytes written. mergeIntoOnePDF holds the output document and the running outline
 * and label lists. It hands them to the append functions for each input and ties both lists into
 * the catalog once the loop is over. Within one PDF, pages are copied first, which fills a map
 * from source page to copy; links and outline destinations are then rewritten through that map.
 * Source documents have to stay alive until the final write.
 */
#include "media-part/pdf/pdf_document.h"

#include "pipelines/image/image_pipeline.h"
#include "pipelines/image/image_probe.h"

#include <QFileInfo>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>

namespace Tamble::PDFPipeline {
namespace {

// Beyond this many inputs a merge reopens each file when it reads from it, so that a large
// batch never runs out of open files.
constexpr int kInputsKeptOpen = 64;
// Outline nesting deeper than this is not copied; real outlines are a few levels deep.
constexpr int kDeepestOutlineLevel = 64;

using PageMap = std::map<QPDFObjGen, QPDFObjectHandle>;

// A copy of `value` holding only direct names, strings, numbers and booleans.
QPDFObjectHandle scalarCopy(QPDFObjectHandle value)
{
    if (value.isName() || value.isString() || value.isNumber() || value.isBool() || value.isNull())
        return QPDFObjectHandle::parse(value.unparse());
    // Arrays, dictionaries and streams become null. mappedDestination keeps that null as a
    // placeholder, while copyOutline drops the key.
    return QPDFObjectHandle::newNull();
}

// An explicit destination in `out`, or null when its page was not merged.
QPDFObjectHandle mappedDestination(QPDFObjectHandle destination, const PageMap &pages)
{
    // A destination given as a name or string is not an array, so it yields null here.
    if (!destination.isArray() || destination.getArrayNItems() < 1)
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle page = destination.getArrayItem(0);
    // The map is keyed by object and generation number, which a direct object does not have; a
    // target given as a plain page number ends here too.
    if (!page.isIndirect())
        return QPDFObjectHandle::newNull();
    const auto found = pages.find(page.getObjGen());
    if (found == pages.end())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle mapped = QPDFObjectHandle::newArray();
    mapped.appendItem(found->second);
    // Positions carry meaning, so every entry after the page is kept in its place: [page /XYZ 0
    // 792 null] becomes [copy /XYZ 0 792 null].
    for (int i = 1; i < destination.getArrayNItems(); ++i)
        mapped.appendItem(scalarCopy(destination.getArrayItem(i)));
    return mapped;
}

// Pages of an input without labels are labelled with their place in the merged document, as a
// viewer would number them.
void appendPlainLabels(std::vector<QPDFObjectHandle> &labels, int firstPage)
{
    // The list alternates a zero-based start page and its label dictionary, the layout of a number
    // tree's /Nums. With firstPage 4 this adds 4 and a decimal style starting at 5.
    labels.push_back(QPDFObjectHandle::newInteger(firstPage));
    labels.push_back(QPDFObjectHandle::parse("<< /S /D /St " + std::to_string(firstPage + 1) + " >>"));
}

// Points the links of a copied page at the copies of their target pages: the copy of a page
// reached through a link is not the page that was added to the document.
void relinkAnnotations(QPDFObjectHandle sourcePage, QPDFObjectHandle copiedPage, const PageMap &pages)
{
    QPDFObjectHandle sourceAnnotations = sourcePage.getKey("/Annots");
    QPDFObjectHandle copiedAnnotations = copiedPage.getKey("/Annots");
    // Annotations are paired by index below, which holds only while both arrays have the same
    // length; otherwise the copied page is left as it is.
    if (!sourceAnnotations.isArray() || !copiedAnnotations.isArray()
        || sourceAnnotations.getArrayNItems() != copiedAnnotations.getArrayNItems())
        return;
    for (int i = 0; i < sourceAnnotations.getArrayNItems(); ++i) {
        QPDFObjectHandle source = sourceAnnotations.getArrayItem(i);
        QPDFObjectHandle copy = copiedAnnotations.getArrayItem(i);
        if (!source.isDictionary() || !copy.isDictionary())
            continue;
        // The target is looked up from the source annotation because the map's keys are object
        // numbers of the input, which mean nothing in the output document.
        if (QPDFObjectHandle dest = source.getKey("/Dest"); dest.isArray()) {
            QPDFObjectHandle mapped = mappedDestination(dest, pages);
            if (mapped.isNull())
                copy.removeKey("/Dest");
            else
                copy.replaceKey("/Dest", mapped);
        }
        QPDFObjectHandle action = source.getKey("/A");
        QPDFObjectHandle copiedAction = copy.getKey("/A");
        if (action.isDictionary() && copiedAction.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
            QPDFObjectHandle mapped = mappedDestination(action.getKey("/D"), pages);
            if (!mapped.isNull())
                copiedAction.replaceKey("/D", mapped);
        }
    }
}

// An outline entry already created in the output, with what its parent needs to work out its own
// /Count. The object is a handle, so keys set through a copy of this struct reach the same PDF
// object.
struct OutlineItem
{
    QPDFObjectHandle object;
    bool open = false;
    int openedCount = 0; // descendants visible when this item is open
};

// Builds the copies of `items` under `parent` in `out`, chained to one another; returns them.
std::vector<OutlineItem> copyOutline(QPDF &out, std::vector<QPDFOutlineObjectHelper> items, QPDFObjectHandle parent,
                                     const PageMap &pages, int depth)
{
    std::vector<OutlineItem> copies;
    // An empty result makes the caller treat its item as a leaf, without /First, /Last or /Count.
    if (depth > kDeepestOutlineLevel)
        return copies;
    for (QPDFOutlineObjectHelper &item : items) {
        OutlineItem copy;
        // Made indirect before the recursion, since the kids store it as /Parent and siblings
        // refer to it through /Next and /Prev.
        copy.object = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        copy.object.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(item.getTitle()));
        copy.object.replaceKey("/Parent", parent);
        // A positive /Count marks an expanded item; a negative one, or zero, is taken as
        // collapsed.
        copy.open = item.getCount() > 0;
        QPDFObjectHandle destination = mappedDestination(item.getDest(), pages);
        if (!destination.isNull()) {
            copy.object.replaceKey("/Dest", destination);
        } else {
            // A link out of the document (a web address, another file) goes along; a jump inside
            // it whose page is not here is dropped.
            QPDFObjectHandle action = item.getObjectHandle().getKey("/A");
            if (action.isDictionary() && !action.getKey("/S").isNameAndEquals("/GoTo")) {
                QPDFObjectHandle copied = QPDFObjectHandle::newDictionary();
                // Only scalar entries survive, so a web link keeps its /S and /URI, while a nested
                // dictionary or a chained action is left out.
                for (const std::string &key : action.getKeys()) {
                    QPDFObjectHandle value = scalarCopy(action.getKey(key));
                    if (!value.isNull())
                        copied.replaceKey(key, value);
                }
                copy.object.replaceKey("/A", copied);
            }
        }
        std::vector<OutlineItem> kids = copyOutline(out, item.getKids(), copy.object, pages, depth + 1);
        // Each kid counts once, plus its own visible descendants if it is open. Three kids, one
        // open with 2 below it and one closed with 4, give 3 + 2 = 5; the item then stores 5 when
        // open and -5 when closed.
        for (const OutlineItem &kid : kids)
            copy.openedCount += 1 + (kid.open ? kid.openedCount : 0);
        if (!kids.empty()) {
            copy.object.replaceKey("/First", kids.front().object);
            copy.object.replaceKey("/Last", kids.back().object);
            copy.object.replaceKey("/Count", QPDFObjectHandle::newInteger(copy.open ? copy.openedCount : -copy.openedCount));
        }
        copies.push_back(copy);
    }
    // Writing the bound as i + 1 < size keeps an empty list from wrapping around, as size() - 1
    // would.
    for (size_t i = 0; i + 1 < copies.size(); ++i) {
        copies[i].object.replaceKey("/Next", copies[i + 1].object);
        copies[i + 1].object.replaceKey("/Prev", copies[i].object);
    }
    return copies;
}

// Appends one PDF's pages, form fields, outline and page labels to `out`. False when the input
// gives no page; nothing of it is then left in `out`.
bool appendPDF(QPDF &out, QPDF &input, int firstPage, QPDFObjectHandle outlineRoot, std::vector<OutlineItem> &outline,
               std::vector<QPDFObjectHandle> &labels, bool &hasLabels, std::stop_token stop, int &added)
{
    QPDFPageDocumentHelper outPages(out);
    // Declared outside the try block so that the handler can take back the pages added before a
    // failure.
    std::vector<QPDFObjectHandle> appended;
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(input).getAllPages();
        if (pages.empty())
            return false;
        QPDFAcroFormDocumentHelper inputForm(input);
        QPDFAcroFormDocumentHelper outForm(out);
        PageMap pageMap;
        for (QPDFPageObjectHelper &page : pages) {
            // Throwing sends a stop through the same rollback as a damaged input. The caller then
            // checks the token to tell the two apart.
            if (stop.stop_requested())
                throw std::runtime_error("stopped");
            QPDFObjectHandle copied = out.copyForeignObject(page.getObjectHandle());
            outPages.addPage(QPDFPageObjectHelper(copied), false);
            appended.push_back(copied);
            pageMap[page.getObjectHandle().getObjGen()] = copied;
            // Brings the form fields behind the page's widgets into the output form. It runs
            // before relinkAnnotations because it may rebuild the /Annots array that relinking
            // edits.
            if (inputForm.hasAcroForm())
                outForm.fixCopiedAnnotations(copied, page.getObjectHandle(), inputForm);
        }
        // A second pass, because links can point forward: a contents page linking to page 9 can be
        // mapped only once page 9 has been copied.
        for (size_t i = 0; i < pages.size(); ++i)
            relinkAnnotations(pages[i].getObjectHandle(), appended[i], pageMap);
        QPDFPageLabelDocumentHelper inputLabels(input);
        if (inputLabels.hasPageLabels()) {
            hasLabels = true;
            std::vector<QPDFObjectHandle> ranges;
            // The last index is inclusive, hence the minus one, and the start pages come back
            // shifted to count from firstPage.
            inputLabels.getLabelsForPageRange(0, qint64(pages.size()) - 1, firstPage, ranges);
            // Writing a dictionary out and parsing it again gives a copy with no tie to the input;
            // the integers between them pass through unchanged.
            for (QPDFObjectHandle &entry : ranges)
                labels.push_back(entry.isDictionary() ? QPDFObjectHandle::parse(entry.unparseResolved()) : entry);
        } else {
            // Recorded even if no input has had labels so far, since a later one may, and the tree
            // then has to cover these pages as well.
            appendPlainLabels(labels, firstPage);
        }

        QPDFOutlineDocumentHelper inputOutline(input);
        if (inputOutline.hasOutlines()) {
            // Every input's top-level items get the same parent; mergeIntoOnePDF links them to one
            // another across inputs later.
            std::vector<OutlineItem> copies = copyOutline(out, inputOutline.getTopLevelOutlines(), outlineRoot, pageMap, 0);
            outline.insert(outline.end(), copies.begin(), copies.end());
        }
    } catch (const std::exception &) {
        for (QPDFObjectHandle &page : appended) {
            // Each removal has its own handler, so one page that cannot be removed does not keep
            // the others in the document.
            try {
                outPages.removePage(QPDFPageObjectHelper(page));
            } catch (const std::exception &) {
            }
        }
        return false;
    }
    added = int(appended.size());
    return true;
}

// One page showing the image at `path`, or false when it does not decode.
bool appendImage(QPDF &out, const QUrl &url, const ImageLongEdge &imageLongEdge, std::stop_token stop)
{
    const QString path = url.toLocalFile();
    const std::optional<int> longEdge = imageLongEdge ? imageLongEdge(url) : std::nullopt;
    auto decoded = ImagePipeline::thumbnail(path, longEdge, stop);
    // This covers a stopped decode as well as a failed one; the caller consults the token to
    // decide which it was.
    if (!decoded || decoded->isNull())
        return false;
    const std::optional<QImage> srgb = ImagePipeline::redrawInSRGB(*decoded, false);
    if (!srgb)
        return false;
    const bool hasAlpha = srgb->hasAlphaChannel();
    // Both formats fix the byte order as R, G, B and then alpha on any platform, and keep colour
    // unmultiplied, as an image with a separate soft mask needs.
    const QImage pixels = srgb->convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull())
        return false;
    const int width = pixels.width();
    const int height = pixels.height();

    // Page size: the pixels at the resolution the file states, else at 72 per inch.
    double pageWidth = width;
    double pageHeight = height;
    if (const auto probe = ResizePlan::probeImage(url)) {
        // 3000 pixels at 300 dpi give 3000 * 72 / 300 = 720 points. The probed size is used rather
        // than the decoded one, so a picture decoded smaller still gets its full page size. The
        // lower bound of 1 avoids dividing by zero.
        const double scale = probe->dpi ? 72.0 / std::max(*probe->dpi, 1) : 1.0;
        pageWidth = probe->width * scale;
        pageHeight = probe->height * scale;
    }
    pageWidth = std::max(pageWidth, 1.0);
    pageHeight = std::max(pageHeight, 1.0);

    std::string rgb;
    std::string alpha;
    // The cast comes first so that the product is computed in size_t and cannot overflow int.
    rgb.reserve(size_t(width) * height * 3);
    if (hasAlpha)
        alpha.reserve(size_t(width) * height);
    // Copied row by row because QImage pads its scan lines to four bytes: a row 5 pixels wide in
    // RGB888 holds 15 bytes of pixels but takes 16.
    for (int y = 0; y < height; ++y) {
        const uchar *line = pixels.constScanLine(y);
        if (hasAlpha) {
            for (int x = 0; x < width; ++x) {
                rgb.append(reinterpret_cast<const char *>(line + 4 * x), 3);
                alpha.push_back(char(line[4 * x + 3]));
            }
        } else {
            rgb.append(reinterpret_cast<const char *>(line), size_t(width) * 3);
        }
    }
    // Wraps raw samples, without a filter, as an image of the decoded size. The data has to be
    // exactly width * height bytes per component: three components for colour, one for the mask.
    auto imageStream = [&](std::string data, const char *space) {
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&out, std::move(data));
        QPDFObjectHandle dict = stream.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        return stream;
    };
    QPDFObjectHandle image = imageStream(std::move(rgb), "/DeviceRGB");
    if (hasAlpha)
        image.getDict().replaceKey("/SMask", imageStream(std::move(alpha), "/DeviceGray"));

    // A PDF image is drawn into a unit square, so the matrix scales it by the page width and
    // height to fill the page; q and Q confine that scaling.
    const std::string drawing = "q " + QPDFObjectHandle::newReal(pageWidth, 4).unparse() + " 0 0 "
                                + QPDFObjectHandle::newReal(pageHeight, 4).unparse() + " 0 0 cm /Im0 Do Q\n";
    QPDFObjectHandle content = QPDFObjectHandle::newStream(&out, drawing);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle({0, 0, pageWidth, pageHeight}));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // The key has to match the name used in the drawing operators above.
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", content);
    QPDFPageDocumentHelper(out).addPage(QPDFPageObjectHelper(out.makeIndirectObject(page)), false);
    return true;
}

// Goes by the suffix alone, in any letter case; a PDF under another suffix is handed to
// appendImage.
bool isPDFName(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).suffix().compare(u"pdf", Qt::CaseInsensitive) == 0;
}

} // namespace

// An input that gives no page is listed in the result's skipped and the merge goes on; the call
// fails as unreadable only when the list is empty or no input gave a page. A stop request ends it
// as cancelled.
Result<MergeResult> mergeIntoOnePDF(const QList<QUrl> &inputs, const QString &destination,
                                    const std::optional<PDFProfile> &profile, const ImageLongEdge &imageLongEdge,
                                    std::stop_token stop)
{
    if (inputs.isEmpty())
        return std::unexpected(Failure::unreadable);
    QPDF out;
    std::vector<std::unique_ptr<QPDF>> sources; // copied pages read their streams from these until the write
    MergeResult result;
    std::vector<OutlineItem> outline;
    std::vector<QPDFObjectHandle> labels;
    bool hasLabels = false;
    try {
        out.emptyPDF();
        out.setSuppressWarnings(true);
        // Created up front because items need their parent while being copied; it is attached to
        // the catalog only if some input had an outline.
        QPDFObjectHandle outlineRoot = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        for (const QUrl &input : inputs) {
            if (stop.stop_requested())
                return std::unexpected(Failure::cancelled);
            bool used = false;
            if (isPDFName(input)) {
                // Opened strictly, so a damaged file is skipped instead of being repaired by
                // guesswork. The limit is compared with the whole list, images included: 64 inputs
                // stay open, 65 are reopened on each read.
                Detail::Opened opened = Detail::open(input.toLocalFile(), inputs.size() > kInputsKeptOpen, true);
                int added = 0;
                if (opened.access == DocumentAccess::open
                    && appendPDF(out, *opened.document, result.pages, outlineRoot, outline, labels, hasLabels, stop,
                                 added)) {
                    // Until this point result.pages is the zero-based index of the input's first
                    // page. After a 3-page PDF, a following image is labelled from index 3, which
                    // shows as 4.
                    result.pages += added;
                    sources.push_back(std::move(opened.document));
                    used = true;
                }
            } else if (appendImage(out, input, imageLongEdge, stop)) {
                appendPlainLabels(labels, result.pages);
                result.pages += 1;
                used = true;
            }
            if (!used) {
                if (stop.stop_requested())
                    return std::unexpected(Failure::cancelled);
                result.skipped.append(input);
            }
        }
        if (result.pages == 0)
            return std::unexpected(Failure::unreadable);

        QPDFObjectHandle root = out.getRoot();
        if (!outline.empty()) {
            int visible = 0;
            // The same sum as in copyOutline, for the root: one open item with 3 visible below it
            // and one closed item give 5.
            for (const OutlineItem &item : outline)
                visible += 1 + (item.open ? item.openedCount : 0);
            // Joins the last item of one input to the first of the next; links inside one input
            // are simply set again to the same value.
            for (size_t i = 0; i + 1 < outline.size(); ++i) {
                outline[i].object.replaceKey("/Next", outline[i + 1].object);
                outline[i + 1].object.replaceKey("/Prev", outline[i].object);
            }
            outlineRoot.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
            outlineRoot.replaceKey("/First", outline.front().object);
            outlineRoot.replaceKey("/Last", outline.back().object);
            outlineRoot.replaceKey("/Count", QPDFObjectHandle::newInteger(visible));
            root.replaceKey("/Outlines", outlineRoot);
        }
        if (hasLabels) {
            // Inputs are appended in page order, so the start pages already ascend, as a number
            // tree requires.
            QPDFObjectHandle numbers = QPDFObjectHandle::newArray(labels);
            QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
            tree.replaceKey("/Nums", numbers);
            root.replaceKey("/PageLabels", tree);
        }
        if (profile) {
            // Has to precede the write, which saves the document as it stands. A false return is
            // reported as a cancelled merge.
            if (const auto filter = compressionFilter(*profile); filter && !Detail::recompressImages(out, *filter, stop))
                return std::unexpected(Failure::cancelled);
        }
    } catch (const std::exception &) {
        // An exception caught here ends the whole merge, unlike one inside appendPDF, which costs
        // only that input.
        return std::unexpected(Failure::unwritable);
    }
    // Stream data of copied pages is read from the source documents during this call, so they must
    // not be released earlier.
    auto written = Detail::write(out, destination, stop);
    if (!written)
        return std::unexpected(written.error());
    result.bytes = *written;
    return result;
}

} // namespace Tamble::PDFPipeline
