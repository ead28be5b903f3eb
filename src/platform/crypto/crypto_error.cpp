/*
 * Turns CryptoAPI, smart card and certificate chain status numbers into names and Russian texts,
 * and raises error codes as ECryptoError. A code inside one of the ranges finds its row by
 * position in one shared table; any other code gets its text from the installed message source or,
 * without one, from the operating system. The last error is kept per thread, so it has to be set
 * on the same thread that later calls CheckCryptoResult. The message source is shared by all
 * threads and guarded by a mutex. Chain flag words are handled apart, with one line for each known
 * bit that is set.
 */
#include "platform/crypto/crypto_error.h"

#include "platform/os/os.h"

#include <mutex>

namespace arb::crypto {

namespace {

// One row of the code table. It does not hold its code: the number follows from the row's position
// and kRanges, so rows cannot be moved, added or removed on their own.
struct CodeEntry {
    // The symbolic name in plain ASCII, which is why CryptoErrorName can read it as Latin-1.
    const char* name;
    // The text shown to the user, read as UTF-8; the file has to be compiled with UTF-8 narrow
    // strings or the Cyrillic comes out garbled.
    const char* text;
};

// One row of a flag table. Unlike CodeEntry it carries its own number, so rows can be added freely
// and gaps between the bits do no harm.
struct StatusBit {
    // A mask with a single bit set; statusText adds the text when that bit is present in the flag
    // word.
    std::uint32_t bit;
    const char* text;
};

// Names and texts in code order; each range below takes its run.
const CodeEntry kCodeEntries[] = {
    {"NTE_BAD_UID", "Неверный UID."},
    {"NTE_BAD_HASH", "Неверный хэш."},
    {"NTE_BAD_KEY", "Неверный ключ."},
    {"NTE_BAD_LEN", "Неверная длинна."},
    {"NTE_BAD_DATA", "Неверные данные."},
    {"NTE_BAD_SIGNATURE", "Подпись не верна."},
    {"NTE_BAD_VER", "Неправильная версия провайдера."},
    {"NTE_BAD_ALGID", "Задан неизвестный алгоритм."},
    {"NTE_BAD_FLAGS", "Задан неизвестный параметр."},
    {"NTE_BAD_TYPE", "Задан неверный тип."},
    {"NTE_BAD_KEY_STATE", "Недопустимый ключ для использования в указанном состоянии."},
    {"NTE_BAD_HASH_STATE", "Хэш не может быть использован в указанном состоянии."},
    {"NTE_NO_KEY", "Ключ не существует."},
    {"NTE_NO_MEMORY", "Недостаточно памяти для операции."},
    {"NTE_EXISTS", "Объект уже существует."},
    {"NTE_PERM", "Доступ запрещен."},
    {"NTE_NOT_FOUND", "Объект не найден."},
    {"NTE_DOUBLE_ENCRYPT", "Данные уже зашифрованы."},
    {"NTE_BAD_PROVIDER", "Указан неверный провайдер."},
    {"NTE_BAD_PROV_TYPE", "Указан неверный тип провайдера."},
    {"NTE_BAD_PUBLIC_KEY", "Указан неверный публичный ключ для данного провайдера."},
    {"NTE_BAD_KEYSET", "Ключевой набор не существует"},
    {"NTE_PROV_TYPE_NOT_DEF", "Тип провайдера не существует."},
    {"NTE_PROV_TYPE_ENTRY_BAD", "Неверная регистрация типа провайдера."},
    {"NTE_KEYSET_NOT_DEF", "ключевой набор не определен."},
    {"NTE_KEYSET_ENTRY_BAD", "Ошибка регистрации ключевого набора."},
    {"NTE_PROV_TYPE_NO_MATCH", "Тип провайдера не соответствует зарегистрированному значению."},
    {"NTE_SIGNATURE_FILE_BAD", "Файл цифровой подписи поврежден."},
    {"NTE_PROVIDER_DLL_FAIL", "Ошибка загрузки библиотеки (DLL) провайдера."},
    {"NTE_PROV_DLL_NOT_FOUND", "Библиотека (DLL) провайдера не найдена."},
    {"NTE_BAD_KEYSET_PARAM", "Неверный параметр ключевой пары."},
    {"NTE_FAIL", "Возникла внутренняя ошибка."},
    {"NTE_SYS_ERR", "Возникла системная ошибка."},
    {"CRYPT_E_MSG_ERROR", "В процессе выполнения криптографической операции возникла ошибка."},
    {"CRYPT_E_UNKNOWN_ALGO", "Неизвестный криптоалгоритм."},
    {"CRYPT_E_OID_FORMAT", "Неверный формат идентификатора объекта."},
    {"CRYPT_E_INVALID_MSG_TYPE", "Неверный тип сообщения."},
    {"CRYPT_E_UNEXPECTED_ENCODING", "Неожиданная кодировка сообщения."},
    {"CRYPT_E_AUTH_ATTR_MISSING", "Отсутствует ожидаемый атрибут."},
    {"CRYPT_E_HASH_VALUE", "Некоректное значение хэша."},
    {"CRYPT_E_INVALID_INDEX", "Некоректное значение индекса."},
    {"CRYPT_E_ALREADY_DECRYPTED", "Содержимое сообщения уже расшифровано."},
    {"CRYPT_E_NOT_DECRYPTED", "Содержимое сообщения еще не расшифровано."},
    {"CRYPT_E_RECIPIENT_NOT_FOUND", "Указанный адресат не найден в списке адресатов сообщения."},
    {"CRYPT_E_CONTROL_TYPE", "Неверный управляющий тип."},
    {"CRYPT_E_ISSUER_SERIALNUMBER", "Неверный издатель или серийный номер."},
    {"CRYPT_E_SIGNER_NOT_FOUND", "Подписчик не найден."},
    {"CRYPT_E_ATTRIBUTES_MISSING", "Отсутствуют обязательные атрибуты сообщения."},
    {"CRYPT_E_STREAM_MSG_NOT_READY",
     "Потоковое сообщение еще не может вернуть запрашиваемые данные."},
    {"CRYPT_E_STREAM_INSUFFICIENT_DATA", "Для потокового сообщения недостаточно указанных данных."},
    {"CRYPT_E_BAD_LEN", "Неверное значение длинны выходных данных."},
    {"CRYPT_E_BAD_ENCODE", "Ошибка при кодировании или декодировании."},
    {"CRYPT_E_FILE_ERROR", "Ошибка во время чтения или записи в файл"},
    {"CRYPT_E_NOT_FOUND", "Объект или свойство не найдено."},
    {"CRYPT_E_EXISTS", "Объект или свойство уже существует."},
    {"CRYPT_E_NO_PROVIDER", "Для хранилища или объекта не установлен провайдер."},
    {"CRYPT_E_SELF_SIGNED", "Выбранный сертификат является самоподписанным."},
    {"CRYPT_E_DELETED_PREV", "Контекст предыдущего сертификата или СОС удален."},
    {"CRYPT_E_NO_MATCH", "Нет совпадений при поиске обьекта."},
    {"CRYPT_E_UNEXPECTED_MSG_TYPE",
     "Способ которым криптографическое сообщение было декодировано отличается от ожидаемого."},
    {"CRYPT_E_NO_KEY_PROPERTY", "Сертификат не имеет свойства содержащего приватный ключ"},
    {"CRYPT_E_NO_DECRYPT_CERT",
     "Не найден сертификат, имеющий соответствующий приватный ключ для расшифровки."},
    {"CRYPT_E_BAD_MSG", "Не криптографическое сообщение, или неверный формат сообщения."},
    {"CRYPT_E_NO_SIGNER", "Подпись не имеет подписчика с указанным индексом"},
    {"CRYPT_E_PENDING_CLOSE", "Окончательное закрытие ресурса будет произведено после "
                              "дополнительного освобождения или закрытия ресурса."},
    {"CRYPT_E_REVOKED", "Сертификат или подпись была отозвана"},
    {"CRYPT_E_NO_REVOCATION_DLL", "Нет Dll или экспортируемой функции для проверки отзыва."},
    {"CRYPT_E_NO_REVOCATION_CHECK", "Вызываемая функция не может выполнить проверку отзыва."},
    {"CRYPT_E_REVOCATION_OFFLINE", "По причине недоступности сервера отзыва вызываемая функция не "
                                   "может завершить проверку отзыва."},
    {"CRYPT_E_NOT_IN_REVOCATION_DATABASE",
     "Сертификат или подпись не найдена в базе данных сервера отзыва."},
    {"CRYPT_E_INVALID_NUMERIC_STRING", "Строка содержит нецифровые символы."},
    {"CRYPT_E_INVALID_PRINTABLE_STRING", "Строка содержит непечатные символы."},
    {"CRYPT_E_INVALID_IA5_STRING", "Строка содержит не 7-ми битные ASCII символы."},
    {"CRYPT_E_INVALID_X500_STRING",
     "Строка содержит неверный ключ атрибута имени X500 , OID, значение или разделитель."},
    {"CRYPT_E_NOT_CHAR_STRING",
     "Параметр dwvaluetype структуры CERT_NAME_VALUE не является одной из символьных строк."},
    {"CRYPT_E_FILERESIZED",
     "Операция выгрузки не может продолжаться. Размер файла должен быть изменен."},
    {"CRYPT_E_SECURITY_SETTINGS",
     "Криптографическая операция не завершена из-за локальных настроек безопасности."},
    {"CRYPT_E_NO_VERIFY_USAGE_DLL",
     "Нет Dll или экспортируемой функции для проверки допустимого использования субъектом."},
    {"CRYPT_E_NO_VERIFY_USAGE_CHECK",
     "Вызываемая функция не может выполнить проверку допустимого использования субъектом."},
    {"CRYPT_E_VERIFY_USAGE_OFFLINE", "По причине недоступности сервера вызываемая функция не может "
                                     "завершить проверку правильного использования субьектом."},
    {"CRYPT_E_NOT_IN_CTL", "Субъект не найден в списке доверия сертификатов."},
    {"CRYPT_E_NO_TRUSTED_SIGNER", "Найден подписчик к которому нет доверия."},
    {"CRYPT_E_OSS_ERROR", "OSS Certificate encode/decode error code base. See asn1code.h."},
    {"SCARD_F_INTERNAL_ERROR", "Внутренняя проверка целостности не пройдена."},
    {"SCARD_E_CANCELLED", "Действие было отменено требование SCardCancel."},
    {"SCARD_E_INVALID_HANDLE", "Указанный хэндл недействителен"},
    {"SCARD_E_INVALID_PARAMETER",
     "Один или несколько заданных параметров не могут быть правильно интерпретированы."},
    {"SCARD_E_INVALID_TARGET", "Информация о запуске отсутствует в реестре или недействительна."},
    {"SCARD_E_NO_MEMORY", "Недостаточно памяти для завершения указанной команда"},
    {"SCARD_F_WAITED_TOO_LONG", "Таймер внутренней целостности просрочен."},
    {"SCARD_E_INSUFFICIENT_BUFFER",
     "Буфер указанный как приемник слишком мал для возвращаемых данных."},
    {"SCARD_E_UNKNOWN_READER", "Указанное имя считывателя не распознано."},
    {"SCARD_E_TIMEOUT", "Истекло время заданного пользователем тайм-аута."},
    {"SCARD_E_SHARING_VIOLATION", "Смарт-карта недоступна из-за уже существующего соединения."},
    {"SCARD_E_NO_SMARTCARD", "Для выполнения операции требуется наличие в считывателе смарт-карты"},
    {"SCARD_E_UNKNOWN_CARD", "Указанное имя смарт-карты не распознано."},
    {"SCARD_E_CANT_DISPOSE", "Система не может распределить средства указанным образом."},
    {"SCARD_E_PROTO_MISMATCH",
     "Указанный протокол не совместим с протоколом используемым для смарт-карты."},
    {"SCARD_E_NOT_READY", "Считыватель не готов для принятия команд."},
    {"SCARD_E_INVALID_VALUE",
     "Один или несколько значений заданных параметров не могут быть правильно интерпретированы."},
    {"SCARD_E_SYSTEM_CANCELLED", "Операция отменена системой, возможно из-за выхода пользователя "
                                 "из сеанса или завершения сеанса."},
    {"SCARD_F_COMM_ERROR", "Возникла внутренняя ошибка обмена."},
    {"SCARD_F_UNKNOWN_ERROR", "Возникла неустановленная внутренняя ошибка."},
    {"SCARD_E_INVALID_ATR", "ATR строка полученная из реестра не является правильной ATR строкой."},
    {"SCARD_E_NOT_TRANSACTED", "Попытка завершить не существующую транзакцию."},
    {"SCARD_E_READER_UNAVAILABLE", "Указанный считыватель в текущий момент времени не доступен."},
    {"SCARD_P_SHUTDOWN", "Операция была прервана для завершения служебной программы."},
    {"SCARD_E_PCI_TOO_SMALL", "Буфер-приемник PCI слишком мал."},
    {"SCARD_E_READER_UNSUPPORTED",
     "Драйвер считывателя не отвечает минимальным требованиям поддержки."},
    {"SCARD_E_DUPLICATE_READER", "Драйвер считывателя не вырабатывает уникальное имя."},
    {"SCARD_E_CARD_UNSUPPORTED", "Смарт-карта не отвечает минимальным требованиям поддержки."},
    {"SCARD_E_NO_SERVICE", "Менеджер ресурсов смарт-карты не запущен."},
    {"SCARD_E_SERVICE_STOPPED", "Менеджер ресурсов смарт-карты завершил работу."},
    {"SCARD_E_UNEXPECTED", "Возникла непредвиденная ошибка смарт-карты"},
    {"SCARD_E_ICC_INSTALLATION", "Не найдено предпочитаемого поставщика услуг для смарт-карты."},
    {"SCARD_E_ICC_CREATEORDER", "Запрашиваемый порядок создания объектов не поддерживается."},
    {"SCARD_E_UNSUPPORTED_FEATURE", "Смарт-карта не обеспечивает поддержки запрашиваемой функции."},
    {"SCARD_E_DIR_NOT_FOUND", "Указанная директория отсутствует на смарт-карте."},
    {"SCARD_E_FILE_NOT_FOUND", "Указанный файл отсутствует на смарт-карте."},
    {"SCARD_E_NO_DIR", "Указанный адрес директории не является адресом директории на смарт-карте."},
    {"SCARD_E_NO_FILE", "Указанный адрес файла не является адресом файла на смарт-карте."},
    {"SCARD_E_NO_ACCESS", "Доступ к файлу запрещен."},
    {"SCARD_E_WRITE_TOO_MANY", "Недостаточно места на смарт-карте для хранения этой информации."},
    {"SCARD_E_BAD_SEEK",
     "Возникла ошибка при попытке установки указателя файлового объекта на смарт-карте."},
    {"SCARD_E_INVALID_CHV", "Неверный PIN-код."},
    {"SCARD_E_UNKNOWN_RES_MNG", "Неизвестная ошибка промежуточного компонента."},
    {"SCARD_E_NO_SUCH_CERTIFICATE", "Указанный сертификат не существует."},
    {"SCARD_E_CERTIFICATE_UNAVAILABLE", "Указанный сертификат не может быть получен."},
    {"SCARD_E_NO_READERS_AVAILABLE", "Считыватель смарт-карт не найден."},
    {"SCARD_E_COMM_DATA_LOST", "Возникла ошибка связи со смарт-картой. Повторите операцию."},
    {"SCARD_E_NO_KEY_CONTAINER", "Указанного ключевого контейнера не существует на смарт-карте."},
    {"SCARD_E_SERVER_TOO_BUSY",
     "Менеджер ресурсов смарт-карты занят и не может завершить указанную операцию."},
    {"SCARD_W_UNSUPPORTED_CARD", "Считыватель не может установить связь со смарт-картой из-за "
                                 "конфликтов конфигурации ATR строки."},
    {"SCARD_W_UNRESPONSIVE_CARD", "Смарт-карта не отвечает на команду сброса."},
    {"SCARD_W_UNPOWERED_CARD",
     "Питание смарт-карты отключено, дальнейшая работа с картой невозможна."},
    {"SCARD_W_RESET_CARD",
     "Состояние смарт-карты сброшено, вся разделяемая информация недействительна."},
    {"SCARD_W_REMOVED_CARD", "Смарт-карта извлечена, дальнейшая работа с картой невозможна."},
    {"SCARD_W_SECURITY_VIOLATION", "Доступ запрещен из-за нарушения безопасности."},
    {"SCARD_W_WRONG_CHV", "Смарт-карта недоступна - указан неверный PIN-код."},
    {"SCARD_W_CHV_BLOCKED", "Смарт-карта недоступна - использованы все попытки ввода PIN-кода."},
    {"SCARD_W_EOF", "Достигнут конец файла на смарт-карте."},
    {"SCARD_W_CANCELLED_BY_USER", "Операция отменена пользователем."},
    {"SCARD_W_CARD_NOT_AUTHENTICATED", "PIN-код для доступа к смарт-карте не установлен."},
};
// Texts for the error half of a CryptoAPI chain trust status. Row order decides the order of the
// lines in the result: the rows from 0x1000000 up stand before those from 0x10000, so an explicit
// distrust is reported ahead of a partial chain.
const StatusBit kChainErrorBits[] = {
    {0x1u,
     "Этот сертификат или один из сертификатов в цепочке сертификатов просрочен."}, // CERT_TRUST_IS_NOT_TIME_VALID
    {0x2u, "Сертификаты в цепочке сертификатов имеют неверную последовательность вложения по "
           "времени."}, // CERT_TRUST_IS_NOT_TIME_NESTED
    {0x4u, "Этот сертификат или один из сертификатов в цепочке сертификатов отозван (не имеет "
           "доверия)."}, // CERT_TRUST_IS_REVOKED
    {0x8u, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет неверную "
           "цифровую подпись."}, // CERT_TRUST_IS_NOT_SIGNATURE_VALID
    {0x10u, "Этот сертификат или цепочка сертификатов не предназначены для указанного "
            "использования."}, // CERT_TRUST_IS_NOT_VALID_FOR_USAGE
    {0x20u, "Этот сертификат или цепочка сертификатов основаны на недоверенном корневом "
            "сертификате."}, // CERT_TRUST_IS_UNTRUSTED_ROOT
    {0x40u, "Статус (состояние) отзыва этого сертификата или одного из сертификатов в цепочке "
            "сертификатов неопределен."}, // CERT_TRUST_REVOCATION_STATUS_UNKNOWN
    {0x80u, "Один из сертификатов в цепочке сертификатов выпущен удостоверяющим центром, "
            "сертификат которого подписан проверяемым сертификатом."}, // CERT_TRUST_IS_CYCLIC
    {0x100u,
     "Один из сертификатов имеет расширение, которое не действует."}, // CERT_TRUST_INVALID_EXTENSION
    {0x200u, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет политику "
             "ограничения расширений, а другой из выпущенных сертификатов имеет запрет на политику "
             "отображения расширений, или не имеет расширений требуемых политикой издателя "
             "сертификата."}, // CERT_TRUST_INVALID_POLICY_CONSTRAINTS
    {0x400u,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение основных "
     "расширений, и либо сертификат не может использоваться для издания сертификата, либо "
     "максимальная длина цепочки сертификатов превышена."}, // CERT_TRUST_INVALID_BASIC_CONSTRAINTS
    {0x800u, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет неверное "
             "ограничение расширения имени."}, // CERT_TRUST_INVALID_NAME_CONSTRAINTS
    {0x1000u,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения "
     "имени которое содержит неподдерживаемые поля.)"}, // CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT
    {0x2000u, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение "
              "расширения имени, и ограничение имени отсутствует для одного из имен выбранных в "
              "конечном сертификате."}, // CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT
    {0x4000u, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение "
              "расширения имени и в нем не разрешается ограничение имени выбранного в конце "
              "сертификата."}, // CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT
    {0x8000u,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения "
     "имени, и одно из имен в конечном сертификате исключено."}, // CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT
    {0x1000000u, "Состояние отзыва сертификата или одного из сертификатов в цепочке сертификатов "
                 "недоступно или устарело."}, // CERT_TRUST_IS_OFFLINE_REVOCATION
    {0x2000000u, "Конечный сертификат не имеет никакой результирующей политики выдачи, и один из "
                 "сертификатов центра сертификации имеет политику ограничения расширений требующую "
                 "ее."}, // CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY
    {0x4000000u,
     "Сертификат является недоверенным в явной форме."}, // CERT_TRUST_IS_EXPLICIT_DISTRUST
    {0x8000000u,
     "Сертификат не поддерживает критическое расширение."}, // CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT
    {0x10000u, "Цепочка сертификатов не является законченной."}, // CERT_TRUST_IS_PARTIAL_CHAIN
    {0x20000u, "Список доверия сертификатов использованный для построения цепочки сертификатов "
               "является просроченным."}, // CERT_TRUST_CTL_IS_NOT_TIME_VALID
    {0x40000u, "Список доверия сертификатов использованный для построения цепочки сертификатов не "
               "имеет верной цифровой подписи."}, // CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID
    {0x80000u, "Список доверия сертификатов использованный для построения цепочки сертификатов не "
               "предназначен для данного использования."}, // CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE
};
// Texts for the information half of the trust status. The numbers overlap with the error table but
// mean other things: 0x10000 is a partial chain there and a complex chain here, and 0x8 is a bad
// signature there and a self-signed certificate here. The two flag words must therefore not be
// exchanged.
const StatusBit kChainInfoBits[] = {
    {0x1u, "Точное соответствие сертификата издателя было найдено для этого "
           "сертификата."}, // CERT_TRUST_HAS_EXACT_MATCH_ISSUER
    {0x2u, "Совпадение по ключу сертификата издателя было найдено для этого "
           "сертификата."}, // CERT_TRUST_HAS_KEY_MATCH_ISSUER
    {0x4u, "Совпадение по имени сертификата издателя было найдено для этого "
           "сертификата."},                    // CERT_TRUST_HAS_NAME_MATCH_ISSUER
    {0x8u, "Это самоподписанный сертификат."}, // CERT_TRUST_IS_SELF_SIGNED
    {0x10000u, "Построенная цепочка сертификатов является полной."}, // CERT_TRUST_IS_COMPLEX_CHAIN
    {0x100u,
     "Сертификат или цепочка сертификатов имеют предпочитаемого издателя."}, // CERT_TRUST_HAS_PREFERRED_ISSUER
    {0x200u, "Для цепочки существует политика выдачи."}, // CERT_TRUST_HAS_ISSUANCE_CHAIN_POLICY
    {0x400u, "Заданы действующие ограничения имен для всех пространств имен, в том "
             "числе UPN."},                              // CERT_TRUST_HAS_VALID_NAME_CONSTRAINTS
    {0x800u, "Это сертификат с одноранговым доверием."}, // CERT_TRUST_IS_PEER_TRUSTED
    {0x1000u, "Срок действия списка отозванных сертификатов этого сертификата "
              "продлен."}, // CERT_TRUST_HAS_CRL_VALIDITY_EXTENDED
    {0x2000u, "Сертификат найден в хранилище, указатель на которое задан в члене "
              "hExclusiveRoot или hExclusiveTrustedPeople структуры "
              "CERT_CHAIN_ENGINE_CONFIG."}, // CERT_TRUST_IS_FROM_EXCLUSIVE_TRUST_STORE
};

// The contiguous code ranges that the names above fill, in the same order.
struct CodeRange {
    // Both ends belong to the range, so a range with equal ends, like that of CRYPT_E_OSS_ERROR,
    // holds one code.
    std::uint32_t first;
    std::uint32_t last;
};
// Each range takes as many rows of kCodeEntries as it has codes: 33, 17, 20, 12, 1, 49 and 11,
// together 143. A range has to be free of gaps, since a skipped code would still use up a row. To
// add a code, widen or add a range and insert the row at the matching place in the table.
constexpr CodeRange kRanges[] = {
    {0x80090001u, 0x80090021u}, // NTE_
    {0x80091001u, 0x80091011u}, // CRYPT_E_ messages
    {0x80092001u, 0x80092014u}, // CRYPT_E_ certificates and revocation
    {0x80092020u, 0x8009202Bu}, // CRYPT_E_ names, usage, trust lists
    {0x80093000u, 0x80093000u}, // CRYPT_E_OSS_ERROR
    {0x80100001u, 0x80100031u}, // SCARD_ errors
    {0x80100065u, 0x8010006Fu}, // SCARD_W_ warnings
};

// Counts the codes of the ranges at compile time, for the check below. The + 1 is there because
// the last code is included: 0x80090001 to 0x80090021 is 0x20 + 1 = 33 codes.
constexpr std::size_t rangeTotal() {
    std::size_t total = 0;
    for (const CodeRange& r : kRanges)
        total += r.last - r.first + 1;
    return total;
}
// This stops the build when a row or a code is added on one side only, which would otherwise shift
// every later text or read past the table's end. It compares totals alone: two swapped rows still
// pass and would give each code the other's text.
static_assert(rangeTotal() == sizeof(kCodeEntries) / sizeof(kCodeEntries[0]),
              "every code of the ranges has its name and text");

// Walks the ranges and keeps the index of the row where the current one starts. For 0x80092002 the
// first two ranges are passed, 33 + 17 = 50, and the offset inside the third is 1, so row 51 is
// returned, CRYPT_E_BAD_ENCODE. The pointer refers to static data and nobody has to free it. A
// code outside the ranges, 0 included, gives nullptr.
const CodeEntry* findCode(std::uint32_t code) {
    std::size_t index = 0;
    for (const CodeRange& r : kRanges) {
        // The comparison with `first` comes before the subtraction and keeps it from wrapping
        // round, as the codes are unsigned.
        if (code >= r.first && code <= r.last)
            return &kCodeEntries[index + (code - r.first)];
        index += r.last - r.first + 1;
    }
    return nullptr;
}

// Each thread has its own value, starting at 0, so a failure on one thread does not change what
// another reads. This variable changes only through SetLastCryptoError; the operating system's own
// last error is not copied into it here.
thread_local std::uint32_t tLastError = 0;

// Held in a function so that it is created on first use. Code that runs during static
// initialization elsewhere can then ask for an error text without depending on the order in which
// files are initialized.
std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}
// Created on first use like the mutex, and empty until SetSystemMessageSource is called. The
// reference leads to shared state, so it may be read or written only while sourceMutex is held.
SystemMessageSource& messageSource() {
    static SystemMessageSource source;
    return source;
}

// Asks the installed source for the text, or the operating system when none is installed.
QString systemMessage(std::uint32_t code) {
    SystemMessageSource source;
    {
        // The lock covers only the copying. Calling the source under it would make other threads
        // wait for the source, and would deadlock if the source itself installed a new one,
        // because std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(sourceMutex());
        source = messageSource();
    }
    // From here on the local copy is used, so a source replaced by another thread in the meantime
    // may still be called once more. Whatever a source refers to has to outlive such a call.
    return source ? source(code) : os::systemErrorMessage(code);
}

// The run time's text for an error code without a text of its own.
QString systemErrorText(std::uint32_t code) {
    // The code is shown as a signed decimal: 0x80090022, just past the first range, appears as
    // -2146893790. The number is put in first, and the next call fills the two remaining markers
    // together, the last with an empty text, so a percent sign in the system's message is not
    // taken for a marker.
    return QStringLiteral("System Error.  Code: %1.\r\n%2%3")
        .arg(static_cast<int>(code))
        .arg(systemMessage(code), QString());
}

// Gives one line, ended by CR LF, for each table row whose bit is set, in table order. Error flags
// 0x5 give two lines, for 0x1 and 0x4. The array is taken by reference so that its length N comes
// from the table itself and cannot disagree with it.
template <std::size_t N>
QString statusText(const StatusBit (&bits)[N], std::uint32_t flags, const char* unknown) {
    QString text;
    for (const StatusBit& b : bits) {
        if ((flags & b.bit) != 0)
            text += QString::fromUtf8(b.text) + QStringLiteral("\r\n");
    }
    // The fallback is used only when no row matched. Flags 0 end up here as well, and so does a
    // word made of unlisted bits: 0x100000 among the errors gives the unknown text with 1048576.
    // When at least one listed bit is set, unlisted ones are left out without notice. `unknown`
    // has to contain %1 for the number.
    if (text.isEmpty())
        text = QString::fromUtf8(unknown).arg(static_cast<int>(flags));
    return text;
}

} // namespace

// The base class keeps the message as UTF-8, so what() has to be read as UTF-8 to show the Russian
// text. The code and the second text are kept apart, for callers that need to tell errors from
// each other.
ECryptoError::ECryptoError(const QString& message, std::uint32_t errorCode,
                           const QString& errorMessage)
    : std::runtime_error(message.toStdString()), errorCode_(errorCode),
      errorMessage_(errorMessage) {}

// Reads the calling thread's value without resetting it, so an old error stays until the next
// SetLastCryptoError.
std::uint32_t GetLastCryptoError() {
    return tLastError;
}

// To be called on the failing thread before the false result reaches CheckCryptoResult; otherwise
// the exception carries an earlier code or 0.
void SetLastCryptoError(std::uint32_t code) {
    tLastError = code;
}

// Turns a false result into an exception with this thread's last error. True returns at once and
// leaves the stored code alone. If no code was ever set on the thread, the exception carries 0 and
// the general system error text, as 0 lies in none of the ranges.
void CheckCryptoResult(bool result) {
    if (!result)
        RaiseCryptoError(GetLastCryptoError());
}

// Does not return. The exception's message is the readable text, and its separate error message
// holds the symbolic name, for instance CRYPT_E_BAD_ENCODE. The thread's last error is neither
// read nor changed, so a caller may raise a code it never stored.
void RaiseCryptoError(std::uint32_t code) {
    throw ECryptoError(CryptoErrorText(code), code, CryptoErrorName(code));
}

// For a code outside the table there is no symbolic name, and the system error text is returned
// instead, the same one CryptoErrorText gives. Callers cannot count on the result being a bare
// identifier.
QString CryptoErrorName(std::uint32_t code) {
    if (const CodeEntry* e = findCode(code))
        return QString::fromLatin1(e->name);
    return systemErrorText(code);
}

QString CryptoErrorText(std::uint32_t code) {
    if (const CodeEntry* e = findCode(code))
        return QString::fromUtf8(e->text);
    return systemErrorText(code);
}

// Replaces the source for all threads at once. Passing an empty one brings back the operating
// system's messages. The source may be called from several threads at the same time, since
// systemMessage runs it without the lock.
void SetSystemMessageSource(SystemMessageSource source) {
    std::lock_guard<std::mutex> lock(sourceMutex());
    messageSource() = std::move(source);
}

// Takes the error word of the trust status, not the information word. With 0, a chain without
// errors, it still returns the unknown-error text, so test the flags before calling.
QString ChainErrorStatusText(std::uint32_t flags) {
    return statusText(kChainErrorBits, flags,
                      "Неизвестная ошибка при проверке состояния сертификата : %1");
}

// Takes the information word. Its lines describe how the chain was built and are no errors: 0x9
// gives the exact issuer match line followed by the self-signed line.
QString ChainInfoStatusText(std::uint32_t flags) {
    return statusText(kChainInfoBits, flags, "Неизвестный статус состояния сертификата : %1");
}

// Gives a fixed revoked heading and the reason on a second line. A number that matches none of the
// cases gives an empty text without the heading, so callers can tell an unknown reason by
// isEmpty().
QString CRLReasonText(int reasonCode) {
    const char* reason = nullptr;
    // There is no default case, so compilers that check switches over an enumeration can warn when
    // a reason is added without its text; until then such a reason leaves the pointer null.
    switch (static_cast<CRLReason>(reasonCode)) {
    case CRLReason::unspecified:
        reason = "Не указана";
        break;
    case CRLReason::keyCompromise:
        reason = "Компрометация ключа";
        break;
    case CRLReason::cACompromise:
        reason = "Компрометация ЦС";
        break;
    case CRLReason::affiliationChanged:
        reason = "Изменение принадлежности";
        break;
    case CRLReason::superseded:
        reason = "Сертификат заменен";
        break;
    case CRLReason::cessationOfOperation:
        reason = "Прекращение работы";
        break;
    case CRLReason::certificateHold:
        reason = "Приостановление действия";
        break;
    case CRLReason::removeFromCRL:
        reason = "Удаление из СОС";
        break;
    case CRLReason::privilegeWithdrawn:
        reason = "Изменение полномочий";
        break;
    case CRLReason::aACompromise:
        reason = "Компрометация";
        break;
    }
    if (reason == nullptr)
        return QString();
    return QStringLiteral("Сертификат или подпись была отозвана.\r\nПричина : ") +
           QString::fromUtf8(reason);
}

} // namespace arb::crypto
