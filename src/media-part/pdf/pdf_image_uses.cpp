#include "media-part/pdf/pdf_document.h"

#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace Tamble::PDFPipeline {
namespace {

// The linear part of a PDF matrix (a b c d): translation never changes how large something is
// drawn, so it is left out. Row vectors, as PDF writes them: [x y] * M.
struct Linear
{
    double a = 1, b = 0, c = 0, d = 1;

    // This transformation followed by `then`.
    Linear operator*(const Linear &then) const
    {
        return {a * then.a + b * then.c, a * then.b + b * then.d, c * then.a + d * then.c, c * then.b + d * then.d};
    }
    bool finite() const { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d); }
};

std::optional<Linear> linearOf(QPDFObjectHandle matrix)
{
    if (!matrix.isArray() || matrix.getArrayNItems() != 6)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = matrix.getArrayItem(i);
        if (!item.isNumber())
            return std::nullopt;
        values[i] = item.getNumericValue();
    }
    return Linear{values[0], values[1], values[2], values[3]};
}

// One image drawn by a content stream, with the matrix that maps the image's unit square into the
// stream's own space.
struct Drawn
{
    QPDFObjGen image;
    Linear matrix;
};

// Content that draws more than this many images (counting every repeat through nested forms) is
// hostile or absurd; its pages fall back to the page rule.
constexpr size_t kMaxDrawnImages = 1'000'000;
constexpr int kDeepestNesting = 32;

struct TooMuch
{
};

class Walker
{
public:
    // Every image a content stream (a stream or an array of them) draws, in its own space.
    std::vector<Drawn> drawnBy(QPDFObjectHandle content, QPDFObjectHandle resources, int depth);
    // The same for a form or tiling pattern, cached when it has resources of its own.
    std::vector<Drawn> drawnByStream(QPDFObjectHandle stream, QPDFObjectHandle inheritedResources, int depth);

private:
    class Callbacks;
    std::map<QPDFObjGen, std::vector<Drawn>> m_cache;
    std::vector<QPDFObjGen> m_open; // streams being walked: a stream that draws itself draws nothing
    size_t m_count = 0;

    friend class Callbacks;
    void count(size_t more)
    {
        m_count += more;
        if (m_count > kMaxDrawnImages)
            throw TooMuch{};
    }
};

class Walker::Callbacks : public QPDFObjectHandle::ParserCallbacks
{
public:
    Callbacks(Walker &walker, QPDFObjectHandle resources, int depth)
        : m_walker(walker), m_resources(resources), m_depth(depth)
    {
    }

    void handleObject(QPDFObjectHandle object) override
    {
        if (!object.isOperator()) {
            if (m_operands.size() < 64)
                m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            if (m_stack.size() < 4096)
                m_stack.push_back(m_ctm);
        } else if (op == "Q") {
            if (!m_stack.empty()) {
                m_ctm = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm") {
            if (m_operands.size() == 6) {
                const auto matrix = linearOf(QPDFObjectHandle::newArray(m_operands));
                if (matrix && (*matrix * m_ctm).finite())
                    m_ctm = *matrix * m_ctm;
            }
        } else if (op == "Do") {
            if (m_operands.size() == 1 && m_operands[0].isName())
                draw(resource("/XObject", m_operands[0].getName()), Linear{});
        } else if (op == "scn" || op == "SCN") {
            if (!m_operands.empty() && m_operands.back().isName())
                paint(resource("/Pattern", m_operands.back().getName()));
        }
        m_operands.clear();
    }

    void handleEOF() override {}

    std::vector<Drawn> drawn;

private:
    QPDFObjectHandle resource(const char *kind, const std::string &name)
    {
        if (!m_resources.isDictionary())
            return QPDFObjectHandle::newNull();
        QPDFObjectHandle dict = m_resources.getKey(kind);
        return dict.isDictionary() ? dict.getKey(name) : QPDFObjectHandle::newNull();
    }

    void draw(QPDFObjectHandle xobject, const Linear &extra)
    {
        if (!xobject.isStream())
            return;
        QPDFObjectHandle dict = xobject.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        const Linear ctm = extra * m_ctm;
        if (subtype.isNameAndEquals("/Image")) {
            if (xobject.isIndirect()) {
                m_walker.count(1);
                drawn.push_back({xobject.getObjGen(), ctm});
            }
        } else if (subtype.isNameAndEquals("/Form")) {
            const Linear placed = linearOf(dict.getKey("/Matrix")).value_or(Linear{}) * ctm;
            const std::vector<Drawn> inner = m_walker.drawnByStream(xobject, m_resources, m_depth + 1);
            m_walker.count(inner.size());
            for (const Drawn &d : inner)
                drawn.push_back({d.image, d.matrix * placed});
        }
    }

    // A tiling pattern's cells are drawn in the space of the stream that paints with it, whatever
    // the matrix is at the time, through the pattern's own matrix.
    void paint(QPDFObjectHandle pattern)
    {
        if (!pattern.isStream())
            return;
        QPDFObjectHandle dict = pattern.getDict();
        if (!dict.getKey("/PatternType").isInteger() || dict.getKey("/PatternType").getIntValue() != 1)
            return;
        const Linear placed = linearOf(dict.getKey("/Matrix")).value_or(Linear{});
        const std::vector<Drawn> inner = m_walker.drawnByStream(pattern, m_resources, m_depth + 1);
        m_walker.count(inner.size());
        for (const Drawn &d : inner)
            drawn.push_back({d.image, d.matrix * placed});
    }

    Walker &m_walker;
    QPDFObjectHandle m_resources;
    int m_depth;
    Linear m_ctm;
    std::vector<Linear> m_stack;
    std::vector<QPDFObjectHandle> m_operands;
};

// Keeps one of each image at each size: a photo repeated across a page or a grid of form copies
// needs no more than one entry.
void keepDistinct(std::vector<Drawn> &drawn)
{
    std::set<std::tuple<QPDFObjGen, float, float, float, float>> seen;
    std::vector<Drawn> distinct;
    for (const Drawn &d : drawn) {
        if (seen.insert({d.image, float(d.matrix.a), float(d.matrix.b), float(d.matrix.c), float(d.matrix.d)}).second)
            distinct.push_back(d);
    }
    drawn.swap(distinct);
}

std::vector<Drawn> Walker::drawnBy(QPDFObjectHandle content, QPDFObjectHandle resources, int depth)
{
    Callbacks callbacks(*this, resources, depth);
    QPDFObjectHandle::parseContentStream(content, &callbacks);
    keepDistinct(callbacks.drawn);
    return std::move(callbacks.drawn);
}

std::vector<Drawn> Walker::drawnByStream(QPDFObjectHandle stream, QPDFObjectHandle inheritedResources, int depth)
{
    if (depth > kDeepestNesting)
        return {};
    const QPDFObjGen id = stream.getObjGen();
    for (const QPDFObjGen &open : m_open) {
        if (open == id)
            return {};
    }
    QPDFObjectHandle own = stream.getDict().getKey("/Resources");
    // A form without resources of its own takes its caller's (an old habit of PDF writers); what it
    // draws then depends on the caller and cannot be cached.
    const bool cacheable = own.isDictionary() && stream.isIndirect();
    if (cacheable) {
        if (auto found = m_cache.find(id); found != m_cache.end())
            return found->second;
    }
    m_open.push_back(id);
    std::vector<Drawn> drawn;
    try {
        drawn = drawnBy(stream, own.isDictionary() ? own : inheritedResources, depth);
    } catch (...) {
        m_open.pop_back();
        throw;
    }
    m_open.pop_back();
    if (cacheable)
        m_cache[id] = drawn;
    return drawn;
}

double inchesPerPixel(const Linear &drawn, double userUnit, QPDFObjectHandle image)
{
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle w = dict.getKey("/Width");
    QPDFObjectHandle h = dict.getKey("/Height");
    if (!w.isInteger() || !h.isInteger() || w.getIntValue() < 1 || h.getIntValue() < 1)
        return 0;
    const double across = std::hypot(drawn.a, drawn.b) * userUnit / 72.0;
    const double down = std::hypot(drawn.c, drawn.d) * userUnit / 72.0;
    const double size = std::max(across / double(w.getIntValue()), down / double(h.getIntValue()));
    return std::isfinite(size) ? size : 0;
}

// Whether a page's content can draw an image at all: a page of text and drawings is not parsed.
bool drawsImagesOrPatterns(QPDFObjectHandle resources)
{
    if (!resources.isDictionary())
        return false;
    for (const char *kind : {"/XObject", "/Pattern"}) {
        QPDFObjectHandle dict = resources.getKey(kind);
        if (dict.isDictionary() && !dict.getKeys().empty())
            return true;
    }
    return false;
}

bool isImage(QPDFObjectHandle object)
{
    return object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
}

// What the page's annotations draw through their normal appearances, each appearance fitted into the
// annotation's rectangle as viewers place it.
std::vector<Drawn> drawnByAnnotations(Walker &walker, QPDFPageObjectHelper &page)
{
    std::vector<Drawn> drawn;
    for (QPDFAnnotationObjectHelper &annotation : page.getAnnotations()) {
        QPDFObjectHandle appearance = annotation.getAppearanceStream("/N");
        if (!appearance.isStream())
            continue;
        QPDFObjectHandle dict = appearance.getDict();
        QPDFObjectHandle bbox = dict.getKey("/BBox");
        if (!bbox.isRectangle())
            continue;
        const Linear matrix = linearOf(dict.getKey("/Matrix")).value_or(Linear{});
        const QPDFObjectHandle::Rectangle box = bbox.getArrayAsRectangle();
        const QPDFObjectHandle::Rectangle rect = annotation.getRect();
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        bool first = true;
        for (const auto &[x, y] : {std::pair{box.llx, box.lly}, {box.urx, box.lly}, {box.llx, box.ury}, {box.urx, box.ury}}) {
            const double tx = x * matrix.a + y * matrix.c;
            const double ty = x * matrix.b + y * matrix.d;
            minX = first ? tx : std::min(minX, tx);
            maxX = first ? tx : std::max(maxX, tx);
            minY = first ? ty : std::min(minY, ty);
            maxY = first ? ty : std::max(maxY, ty);
            first = false;
        }
        if (maxX - minX <= 0 || maxY - minY <= 0)
            continue;
        const Linear fit{std::abs(rect.urx - rect.llx) / (maxX - minX), 0, 0, std::abs(rect.ury - rect.lly) / (maxY - minY)};
        const Linear placed = matrix * fit;
        for (const Drawn &d : walker.drawnByStream(appearance, QPDFObjectHandle::newNull(), 1))
            drawn.push_back({d.image, d.matrix * placed});
    }
    return drawn;
}

} // namespace

std::map<QPDFObjGen, Detail::ImageUse> Detail::imageUses(QPDF &document, std::stop_token stop)
{
    std::map<QPDFObjGen, Detail::ImageUse> uses;
    Walker walker;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(document).getAllPages()) {
        if (stop.stop_requested())
            return uses;
        QPDFObjectHandle pageObject = page.getObjectHandle();
        double userUnit = 1;
        if (QPDFObjectHandle unit = pageObject.getKey("/UserUnit"); unit.isNumber() && unit.getNumericValue() > 0)
            userUnit = unit.getNumericValue();
        std::vector<QPDFObjGen> listed;
        try {
            const QPDFObjectHandle::Rectangle box = page.getCropBox().getArrayAsRectangle();
            const double pageInches = std::max(std::abs(box.urx - box.llx), std::abs(box.ury - box.lly)) * userUnit / 72.0;
            page.forEachImage(true, [&](QPDFObjectHandle &image, QPDFObjectHandle &, const std::string &) {
                if (!image.isIndirect())
                    return;
                QPDFObjectHandle dict = image.getDict();
                QPDFObjectHandle w = dict.getKey("/Width");
                QPDFObjectHandle h = dict.getKey("/Height");
                if (!w.isInteger() || !h.isInteger())
                    return;
                const long long longEdge = std::max(w.getIntValue(), h.getIntValue());
                if (longEdge < 1)
                    return;
                Detail::ImageUse &use = uses[image.getObjGen()];
                use.image = image;
                use.pageRule = std::max(use.pageRule, pageInches / double(longEdge));
                listed.push_back(image.getObjGen());
            });
        } catch (const std::exception &) {
            // A page whose resources qpdf cannot read keeps its images as they are.
            continue;
        }
        std::vector<Drawn> drawn;
        try {
            QPDFObjectHandle contents = pageObject.getKey("/Contents");
            QPDFObjectHandle resources = page.getAttribute("/Resources", false);
            if ((contents.isStream() || contents.isArray()) && drawsImagesOrPatterns(resources))
                drawn = walker.drawnBy(contents, resources, 0);
            for (const Drawn &d : drawnByAnnotations(walker, page))
                drawn.push_back(d);
        } catch (...) {
            // Content that cannot be followed to its end (damaged, or absurdly repetitive): what it
            // lists keeps at least the page rule.
            for (const QPDFObjGen &id : listed)
                uses[id].unsure = true;
            continue;
        }
        for (const Drawn &d : drawn) {
            QPDFObjectHandle image = document.getObject(d.image);
            if (!isImage(image))
                continue;
            const double size = inchesPerPixel(d.matrix, userUnit, image);
            if (size <= 0)
                continue;
            Detail::ImageUse &use = uses[d.image];
            use.image = image;
            use.drawn = std::max(use.drawn, size);
        }
    }
    return uses;
}

} // namespace Tamble::PDFPipeline
