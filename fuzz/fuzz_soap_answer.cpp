// The answer path of a call: the after-receive hook, the reader, and the
// conversions the proxies apply (return and in-out values by name, every
// type). Any input may raise a SoapError; nothing else may happen.
#include "platform/soap/compress_helper.h"
#include "platform/soap/envelope.h"
#include "platform/soap/soap_error.h"

#include <cstddef>
#include <cstdint>

using namespace arb::soap;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        inflateResponse(QStringLiteral("insert_func_new_one"), answer);
        const SoapAnswer a = readAnswer(answer, QStringLiteral("insert_func_new_one"));
        const SoapType types[] = {SoapType::String, SoapType::Int,     SoapType::Long,
                                  SoapType::Double, SoapType::Boolean, SoapType::StringArray,
                                  SoapType::Base64, SoapType::Struct};
        for (SoapType t : types) {
            try {
                (void)a.convert(a.result(), t);
            } catch (const SoapError&) {
            }
            for (const char* name : {"ErrorMes", "fResult", "str_arr", "Params"}) {
                try {
                    (void)a.convert(a.find(QString::fromLatin1(name)), t);
                } catch (const SoapError&) {
                }
            }
        }
    } catch (const SoapError&) {
    }
    return 0;
}
