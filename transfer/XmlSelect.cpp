/*
 * Evaluates an XPath expression against a document and hands back the selected nodes, or just the
 * first. SelectFirst goes through SelectInto, so both refuse the same input with the same status.
 */
#include "XmlSelect.h"

#include "XmlAccess.h"

#include <libxml/xpath.h>
#include <memory>
#include <string>

namespace tessera {
namespace {
struct ContextFree {
    void operator()(xmlXPathContextPtr ctx) const noexcept { xmlXPathFreeContext(ctx); }
};
struct ObjectFree {
    void operator()(xmlXPathObjectPtr object) const noexcept { xmlXPathFreeObject(object); }
};
}  // namespace

Result<XmlNodeList> SelectInto(_xmlDoc* doc, _xmlNode* context, std::string_view expression) {
    if (!doc) return status::InvalidArg;
    std::unique_ptr<xmlXPathContext, ContextFree> ctx(xmlXPathNewContext(doc));
    if (!ctx) return status::OutOfMemory;
    ctx->node = context;
    // A string_view need not end in a null character, which libxml2 needs to find the end.
    std::string expr(expression);
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx.get()));
    // An expression such as count(//a) evaluates to a number and is refused here; a node set with
    // no nodes passes as Ok.
    if (!result || result->type != XPATH_NODESET) return status::InvalidArg;
    // The list takes over the result, so release() keeps it from being freed twice.
    return {status::Ok, XmlAccess::List(result.release())};
}

Result<XmlNode> SelectFirst(_xmlDoc* doc, _xmlNode* context, std::string_view expression) {
    Result<XmlNodeList> list = SelectInto(doc, context, expression);
    if (Failed(list.status())) return list.status();
    // The list's own calls are not counted here: this is one selection, not a walk.
    const XmlNodeList::Iterator first = list.value().begin();
    if (first == list.value().end()) return status::False;
    return {status::Ok, *first};
}

}  // namespace tessera
