#include "XmlSelect.h"

#include "XmlNode.h"
#include "XmlNodeList.h"

#include <libxml/xpath.h>
#include <memory>
#include <string>

namespace tessera {
namespace {
struct ContextFree {
    void operator()(xmlXPathContextPtr ctx) const noexcept { xmlXPathFreeContext(ctx); }
};
}  // namespace

Status SelectInto(_xmlDoc* doc, _xmlNode* context, std::string_view expression, XmlNodeList& out) {
    out = XmlNodeList();
    if (!doc) return status::InvalidArg;
    std::unique_ptr<xmlXPathContext, ContextFree> ctx(xmlXPathNewContext(doc));
    if (!ctx) return status::OutOfMemory;
    ctx->node = context;
    std::string expr(expression);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx.get());
    if (!result) return status::InvalidArg;
    if (result->type != XPATH_NODESET) {
        xmlXPathFreeObject(result);
        return status::InvalidArg;
    }
    out.adopt(result);
    return status::Ok;
}

Status SelectFirst(_xmlDoc* doc, _xmlNode* context, std::string_view expression, XmlNode& out) {
    out = XmlNode();
    XmlNodeList list;
    if (Status s = SelectInto(doc, context, expression, list); Failed(s)) return s;
    // The list's own calls are not counted here: this is one selection, not a walk.
    if (!list.m_result->nodesetval || list.m_result->nodesetval->nodeNr == 0) return status::False;
    out = XmlNode(list.m_result->nodesetval->nodeTab[0]);
    return status::Ok;
}

}  // namespace tessera
