/*
 * Opens PDFs with qpdf and answers read-only questions about them: whether they can be opened, how
 * many pages they have, and whether a signature or attachment is a reason to skip them. The public
 * functions open the file anew on each call through Detail::open, which turns qpdf's exceptions
 * into an access state. preflight then runs its checks on the catalog and pages, and exceptions
 * from those later reads are caught in the public functions.
 */
#include "pipelines/pdf/pdf_pipeline.h"

#include "media-part/pdf/pdf_document.h"
#include "platform/file_name.h"

#include <QFile>
#include <QHash>

#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <string>

namespace Tamble::PDFPipeline {

// The document is set only together with the open state, so callers must check the access before
// using it. With strict set, qpdf does not try to rebuild a damaged file, and opening it fails
// instead.
Detail::Opened Detail::open(const QString &path, bool keepFileClosed, bool strict)
{
    Opened result;
    if (path.isEmpty())
        return result;
    const QByteArray encoded = FileName::encode(path);
    auto document = std::make_unique<QPDF>();
    document->setSuppressWarnings(true);
    document->setAttemptRecovery(!strict);
    try {
        // This input source opens the file for its reads and closes it in between, which spares
        // file handles at the cost of speed.
        if (keepFileClosed)
            document->processInputSource(std::make_shared<ClosedFileInputSource>(encoded.constData()));
        else
            document->processFile(encoded.constData());
    } catch (const QPDFExc &e) {
        // A missing password is the one failure reported separately; the others leave the default
        // access.
        if (e.getErrorCode() == qpdf_e_password)
            result.access = DocumentAccess::locked;
        return result;
    } catch (const std::exception &) {
        return result;
    }
    result.access = DocumentAccess::open;
    result.document = std::move(document);
    return result;
}

namespace {

Detail::Opened open(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return Detail::open(url.toLocalFile());
}

// Depth starts at 0, so 32 levels are examined. This also bounds the recursion for direct fields,
// which are not remembered.
constexpr int kDeepestFieldLevel = 31;

// Walks form fields for a signed signature field. The same field can be reached by many paths in
// a hostile file; a field already walked with the same inherited type at the same depth or
// shallower has nothing more to show, so each is walked at most once per type and depth.
class FieldWalk
{
public:
    bool findsSignature(QPDFObjectHandle fields, const std::string &inheritedType, int depth)
    {
        if (depth > kDeepestFieldLevel)
            return false;
        const int count = fields.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle field = fields.getArrayItem(i);
            if (!field.isDictionary())
                continue;
            QPDFObjectHandle ownType = field.getKey("/FT");
            // The field type is inheritable: a kid without /FT below a /Sig parent is itself a
            // signature field.
            const std::string type = ownType.isName() ? ownType.getName() : inheritedType;
            // The value is what makes it signed; an empty signature field waiting for a signer
            // does not count.
            if (type == "/Sig" && field.hasKey("/V"))
                return true;
            QPDFObjectHandle kids = field.getKey("/Kids");
            if (!kids.isArray())
                continue;
            if (field.isIndirect()) {
                // Object 12, generation 0, with type /Sig gives the key 12/0//Sig. The type is
                // included because the same kids can mean something else under another inherited
                // type.
                const QString key = QString::number(field.getObjectID()) + u'/' + QString::number(field.getGeneration())
                    + u'/' + QString::fromStdString(type);
                const auto seen = m_shallowest.constFind(key);
                // A field first met at depth 5 and again at depth 3 is walked again, since two
                // more levels below it now fit within the limit.
                if (seen != m_shallowest.cend() && *seen <= depth)
                    continue;
                // Stored before descending, so a field that contains itself is met again at a
                // greater depth and skipped.
                m_shallowest.insert(key, depth);
            }
            if (findsSignature(kids, type, depth + 1))
                return true;
        }
        return false;
    }

private:
    // Smallest depth at which each field and type has been walked. It belongs to one document, as
    // object numbers repeat between files.
    QHash<QString, int> m_shallowest;
};

bool isSigned(QPDFObjectHandle catalog)
{
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    if (!form.isDictionary())
        return false;
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray())
        return false;
    FieldWalk walk;
    return walk.findsSignature(fields, std::string(), 0);
}

bool hasEmbeddedFiles(QPDFObjectHandle catalog)
{
    QPDFObjectHandle names = catalog.getKey("/Names");
    if (!names.isDictionary())
        return false;
    QPDFObjectHandle tree = names.getKey("/EmbeddedFiles");
    if (!tree.isDictionary())
        return false;
    // The root of a name tree holds its entries directly or through kids. Kids are taken as proof
    // of attachments without being descended into.
    QPDFObjectHandle leaves = tree.getKey("/Names");
    if (leaves.isArray())
        return leaves.getArrayNItems() > 0;
    QPDFObjectHandle kids = tree.getKey("/Kids");
    return kids.isArray() && kids.getArrayNItems() > 0;
}

// Finds files pinned to a page, which need not be listed in the catalog's name tree.
bool hasAttachmentAnnotation(QPDF &document)
{
    for (QPDFObjectHandle page : document.getAllPages()) {
        QPDFObjectHandle annotations = page.getKey("/Annots");
        if (!annotations.isArray())
            continue;
        const int count = annotations.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle annotation = annotations.getArrayItem(i);
            if (!annotation.isDictionary())
                continue;
            QPDFObjectHandle subtype = annotation.getKey("/Subtype");
            if (subtype.isName() && subtype.getName() == "/FileAttachment")
                return true;
        }
    }
    return false;
}

} // namespace

DocumentAccess documentAccess(const QUrl &url)
{
    return open(url).access;
}

// Empty both when the file does not open and when its page tree cannot be read, so a caller cannot
// tell these apart here.
std::optional<int> pageCount(const QUrl &url)
{
    Detail::Opened opened = open(url);
    if (opened.access != DocumentAccess::open)
        return std::nullopt;
    try {
        return int(opened.document->getAllPages().size());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// An empty result means that no reason was found, which includes a file that does not open;
// documentAccess tells that case apart. A signature wins over attachments, and the walk over all
// pages comes last because it reads the most.
std::optional<SkipReason> preflight(const QUrl &url)
{
    Detail::Opened opened = open(url);
    if (opened.access != DocumentAccess::open)
        return std::nullopt;
    try {
        QPDFObjectHandle catalog = opened.document->getRoot();
        if (!catalog.isDictionary())
            return std::nullopt;
        if (isSigned(catalog))
            return SkipReason::signedPDF();
        if (hasEmbeddedFiles(catalog))
            return SkipReason::pdfAttachments();
        if (hasAttachmentAnnotation(*opened.document))
            return SkipReason::pdfAttachments();
    } catch (const std::exception &) {
        // A catalog or page tree qpdf cannot make sense of: nothing this walk can tell.
    }
    return std::nullopt;
}

} // namespace Tamble::PDFPipeline
