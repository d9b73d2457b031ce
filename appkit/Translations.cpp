// The kit's translation table and its lookup.
#include "appkit/Translations.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace marrowind::appkit
{
namespace
{
// Translates the kit's interface texts, with the English text itself as the key. currentLanguage()
// picks a language code once from the system, tr() hands it to translate(), and translate() finds
// the text's position in english and returns the entry at the same position in the language's
// table. So the tables must keep one order: a text added, removed or moved here needs the same
// change in each of them. formatPlaceholders() fills in the {names} after translation, because a
// filled-in text no longer equals its key.
constexpr std::array<const char*, numKitTexts> english{
    "{product} {version} ({format}). Click for updates",
    "Check for updates",
    "Automatically, once a day",
    "Asks GitHub for the latest release. Nothing is sent to us.",
    "The request goes to {site}, the release service, which sees your IP address and this product's name and "
    "version. Nothing reaches us, and the versions are compared here on your machine.",
    "Asks {site} for the latest release.",
    "The request goes to {site}, the maker's site, which sees your IP address and this product's name and version. "
    "Nothing else is sent, and the versions are compared here on your machine.",
    "Like the app?",
    "Close",
    "Copy build stamp",
    "copied",
    "Checking for updates",
    "Could not check (offline?)",
    "Up to date",
    "Update available: v{version}, download",
    "Latest release: v{version}, download",
    "Download",
};

// Adjacent pieces with no comma between them form one string. So a comma lost between two texts
// still compiles: it joins them, moves the later ones up by one and leaves a null pointer at the
// end. The user is addressed as Sie.
constexpr std::array<const char*, numKitTexts> german{
    "{product} {version} ({format}). Klicken für Updates",
    "Nach Updates suchen",
    "Automatisch, einmal am Tag",
    "Fragt GitHub nach der neuesten Version. An uns wird nichts gesendet.",
    "Die Anfrage geht an {site}, den Release-Dienst, der Ihre IP-Adresse sowie Namen und Version dieses Produkts "
    "sieht. Bei uns kommt nichts an, und die Versionen werden hier auf Ihrem Rechner verglichen.",
    "Fragt {site} nach der neuesten Version.",
    "Die Anfrage geht an {site}, die Website des Herstellers, die Ihre IP-Adresse sowie Namen und Version dieses "
    "Produkts sieht. Sonst wird nichts gesendet, und die Versionen werden hier auf Ihrem Rechner verglichen.",
    "Gefällt Ihnen die App?",
    "Schließen",
    "Build-Stempel kopieren",
    "kopiert",
    "Suche nach Updates",
    "Prüfung nicht möglich (offline?)",
    "Aktuell",
    "Update verfügbar: v{version}, herunterladen",
    "Neueste Version: v{version}, herunterladen",
    "Herunterladen",
};

// The apostrophe in комп’ютері is already the curly one, so withCurlyApostrophes() has nothing to
// change in this table. The user is addressed formally.
constexpr std::array<const char*, numKitTexts> ukrainian{
    "{product} {version} ({format}). Натисніть, щоб відкрити оновлення",
    "Перевірити оновлення",
    "Автоматично, раз на день",
    "Запитує в GitHub останній випуск. Нам нічого не надсилається.",
    "Запит надходить до {site}, служби випусків, яка бачить вашу IP-адресу, а також назву й версію цього продукту. "
    "До нас нічого не потрапляє, а версії порівнюються тут, на вашому комп’ютері.",
    "Запитує в {site} останній випуск.",
    "Запит надходить до {site}, сайту виробника, який бачить вашу IP-адресу, а також назву й версію цього продукту. "
    "Більше нічого не надсилається, а версії порівнюються тут, на вашому комп’ютері.",
    "Подобається застосунок?",
    "Закрити",
    "Копіювати позначку збірки",
    "скопійовано",
    "Перевірка оновлень",
    "Не вдалося перевірити (немає мережі?)",
    "Остання версія",
    "Є оновлення: v{version}, завантажити",
    "Останній випуск: v{version}, завантажити",
    "Завантажити",
};

// {site} follows на and у without a case ending, since the host name is put in as it is.
constexpr std::array<const char*, numKitTexts> russian{
    "{product} {version} ({format}). Нажмите, чтобы проверить обновления",
    "Проверить обновления",
    "Автоматически, раз в день",
    "Запрашивает у GitHub последний выпуск. Нам ничего не отправляется.",
    "Запрос отправляется на {site}, сервис выпусков, который видит ваш IP-адрес, а также название и версию этого "
    "продукта. К нам ничего не попадает, а версии сравниваются здесь, на вашем компьютере.",
    "Запрашивает у {site} последний выпуск.",
    "Запрос отправляется на {site}, сайт производителя, который видит ваш IP-адрес, а также название и версию этого "
    "продукта. Больше ничего не отправляется, а версии сравниваются здесь, на вашем компьютере.",
    "Нравится приложение?",
    "Закрыть",
    "Скопировать метку сборки",
    "скопировано",
    "Проверка обновлений",
    "Не удалось проверить (нет сети?)",
    "Актуальная версия",
    "Доступно обновление: v{version}, скачать",
    "Последний выпуск: v{version}, скачать",
    "Скачать",
};

// GitHub is inflected here (na GitHubu) because it is fixed text; {site} stays uninflected because
// its value is only filled in at run time.
constexpr std::array<const char*, numKitTexts> czech{
    "{product} {version} ({format}). Klikněte pro aktualizace",
    "Zkontrolovat aktualizace",
    "Automaticky, jednou denně",
    "Zjistí nejnovější vydání na GitHubu. Nám se nic neodesílá.",
    "Požadavek jde na {site}, službu pro vydání, která vidí vaši IP adresu a název a verzi tohoto produktu. K nám se "
    "nic nedostane a verze se porovnávají zde, ve vašem počítači.",
    "Zjistí nejnovější vydání na {site}.",
    "Požadavek jde na {site}, web výrobce, který vidí vaši IP adresu a název a verzi tohoto produktu. Nic dalšího se "
    "neodesílá a verze se porovnávají zde, ve vašem počítači.",
    "Líbí se vám aplikace?",
    "Zavřít",
    "Kopírovat označení sestavení",
    "zkopírováno",
    "Hledání aktualizací",
    "Kontrola se nezdařila (offline?)",
    "Aktuální",
    "Dostupná aktualizace: v{version}, stáhnout",
    "Nejnovější vydání: v{version}, stáhnout",
    "Stáhnout",
};

// Addresses the user as tú (Haz clic, tu equipo), unlike the formal German and French tables; a
// new text should keep to that.
constexpr std::array<const char*, numKitTexts> spanish{
    "{product} {version} ({format}). Haz clic para buscar actualizaciones",
    "Buscar actualizaciones",
    "Automáticamente, una vez al día",
    "Consulta a GitHub la última versión. No se nos envía nada.",
    "La solicitud va a {site}, el servicio de versiones, que ve tu dirección IP y el nombre y la versión de este "
    "producto. Nada nos llega a nosotros, y las versiones se comparan aquí, en tu equipo.",
    "Consulta a {site} la última versión.",
    "La solicitud va a {site}, el sitio del fabricante, que ve tu dirección IP y el nombre y la versión de este "
    "producto. No se envía nada más, y las versiones se comparan aquí, en tu equipo.",
    "¿Te gusta la app?",
    "Cerrar",
    "Copiar sello de compilación",
    "copiado",
    "Buscando actualizaciones",
    "No se pudo comprobar (¿sin conexión?)",
    "Actualizado",
    "Actualización disponible: v{version}, descargar",
    "Última versión: v{version}, descargar",
    "Descargar",
};

// French puts a space before ? and :, so the version texts differ from the English ones in more
// than their words. The apostrophes are straight, and withCurlyApostrophes() can turn them.
constexpr std::array<const char*, numKitTexts> french{
    "{product} {version} ({format}). Cliquez pour les mises à jour",
    "Rechercher des mises à jour",
    "Automatiquement, une fois par jour",
    "Demande à GitHub la dernière version. Rien ne nous est envoyé.",
    "La requête est envoyée à {site}, le service de publication, qui voit votre adresse IP ainsi que le nom et la "
    "version de ce produit. Rien ne nous parvient, et les versions sont comparées ici, sur votre machine.",
    "Demande à {site} la dernière version.",
    "La requête est envoyée à {site}, le site du fabricant, qui voit votre adresse IP ainsi que le nom et la version "
    "de ce produit. Rien d'autre n'est envoyé, et les versions sont comparées ici, sur votre machine.",
    "Vous aimez l'application ?",
    "Fermer",
    "Copier l'identifiant de build",
    "copié",
    "Recherche de mises à jour",
    "Vérification impossible (hors ligne ?)",
    "À jour",
    "Mise à jour disponible : v{version}, télécharger",
    "Dernière version : v{version}, télécharger",
    "Télécharger",
};

constexpr std::array<const char*, numKitTexts> italian{
    "{product} {version} ({format}). Clicca per gli aggiornamenti",
    "Controlla aggiornamenti",
    "Automaticamente, una volta al giorno",
    "Chiede a GitHub l'ultima versione. Non ci viene inviato nulla.",
    "La richiesta va a {site}, il servizio delle release, che vede il tuo indirizzo IP e il nome e la versione di "
    "questo prodotto. A noi non arriva nulla, e le versioni vengono confrontate qui, sul tuo computer.",
    "Chiede a {site} l'ultima versione.",
    "La richiesta va a {site}, il sito del produttore, che vede il tuo indirizzo IP e il nome e la versione di questo "
    "prodotto. Non viene inviato nient'altro, e le versioni vengono confrontate qui, sul tuo computer.",
    "Ti piace l'app?",
    "Chiudi",
    "Copia l'identificativo della build",
    "copiato",
    "Ricerca aggiornamenti",
    "Impossibile controllare (offline?)",
    "Aggiornato",
    "Aggiornamento disponibile: v{version}, scarica",
    "Ultima versione: v{version}, scarica",
    "Scarica",
};

// The words after {site}, serwisu and strony, carry the case ending, so the host name itself can
// stay unchanged.
constexpr std::array<const char*, numKitTexts> polish{
    "{product} {version} ({format}). Kliknij, aby sprawdzić aktualizacje",
    "Sprawdź aktualizacje",
    "Automatycznie, raz dziennie",
    "Pyta GitHub o najnowsze wydanie. Nic nie jest wysyłane do nas.",
    "Zapytanie trafia do {site}, serwisu wydań, który widzi Twój adres IP oraz nazwę i wersję tego produktu. Do nas "
    "nic nie trafia, a wersje są porównywane tutaj, na Twoim komputerze.",
    "Pyta {site} o najnowsze wydanie.",
    "Zapytanie trafia do {site}, strony producenta, która widzi Twój adres IP oraz nazwę i wersję tego produktu. Nic "
    "więcej nie jest wysyłane, a wersje są porównywane tutaj, na Twoim komputerze.",
    "Podoba Ci się aplikacja?",
    "Zamknij",
    "Kopiuj znacznik kompilacji",
    "skopiowano",
    "Sprawdzanie aktualizacji",
    "Nie udało się sprawdzić (brak sieci?)",
    "Aktualna wersja",
    "Dostępna aktualizacja: v{version}, pobierz",
    "Najnowsze wydanie: v{version}, pobierz",
    "Pobierz",
};

// Brazilian wording (baixar, seu computador), used for any pt locale: matchLanguage() cuts the
// region off, so pt_PT gets this table as well.
constexpr std::array<const char*, numKitTexts> portuguese{
    "{product} {version} ({format}). Clique para ver atualizações",
    "Verificar atualizações",
    "Automaticamente, uma vez por dia",
    "Consulta o GitHub sobre a versão mais recente. Nada é enviado para nós.",
    "A solicitação vai para {site}, o serviço de versões, que vê seu endereço IP e o nome e a versão deste produto. "
    "Nada chega até nós, e as versões são comparadas aqui, no seu computador.",
    "Consulta {site} sobre a versão mais recente.",
    "A solicitação vai para {site}, o site do fabricante, que vê seu endereço IP e o nome e a versão deste produto. "
    "Nada mais é enviado, e as versões são comparadas aqui, no seu computador.",
    "Gosta do app?",
    "Fechar",
    "Copiar carimbo da compilação",
    "copiado",
    "Verificando atualizações",
    "Não foi possível verificar (offline?)",
    "Atualizado",
    "Atualização disponível: v{version}, baixar",
    "Versão mais recente: v{version}, baixar",
    "Baixar",
};

// ș and ț are written with a comma below, not a cedilla. Keep to these letters, since the two
// forms are different code points.
constexpr std::array<const char*, numKitTexts> romanian{
    "{product} {version} ({format}). Clic pentru actualizări",
    "Caută actualizări",
    "Automat, o dată pe zi",
    "Întreabă GitHub care este cea mai recentă versiune. Nu ni se trimite nimic.",
    "Cererea merge la {site}, serviciul de versiuni, care vede adresa ta IP, precum și numele și versiunea acestui "
    "produs. Nimic nu ajunge la noi, iar versiunile sunt comparate aici, pe calculatorul tău.",
    "Întreabă {site} care este cea mai recentă versiune.",
    "Cererea merge la {site}, site-ul producătorului, care vede adresa ta IP, precum și numele și versiunea acestui "
    "produs. Nu se trimite nimic altceva, iar versiunile sunt comparate aici, pe calculatorul tău.",
    "Îți place aplicația?",
    "Închide",
    "Copiază marcajul de build",
    "copiat",
    "Se caută actualizări",
    "Verificarea nu a reușit (offline?)",
    "La zi",
    "Actualizare disponibilă: v{version}, descarcă",
    "Cea mai recentă versiune: v{version}, descarcă",
    "Descarcă",
};

// The case ending sits on adresine, the word after {site}, so it need not be fitted to the vowels
// of the host name, as it is in GitHub'a.
constexpr std::array<const char*, numKitTexts> turkish{
    "{product} {version} ({format}). Güncellemeler için tıkla",
    "Güncellemeleri denetle",
    "Otomatik olarak, günde bir kez",
    "En son sürümü GitHub'a sorar. Bize hiçbir şey gönderilmez.",
    "İstek, IP adresini ve bu ürünün adını ve sürümünü gören sürüm hizmeti {site} adresine gider. Bize hiçbir şey "
    "ulaşmaz; sürümler burada, bilgisayarında karşılaştırılır.",
    "En son sürümü {site} adresine sorar.",
    "İstek, IP adresini ve bu ürünün adını ve sürümünü gören üreticinin sitesi {site} adresine gider. Başka hiçbir "
    "şey gönderilmez; sürümler burada, bilgisayarında karşılaştırılır.",
    "Uygulamayı beğendin mi?",
    "Kapat",
    "Derleme damgasını kopyala",
    "kopyalandı",
    "Güncellemeler denetleniyor",
    "Denetlenemedi (çevrimdışı mı?)",
    "Güncel",
    "Güncelleme var: v{version}, indir",
    "En son sürüm: v{version}, indir",
    "İndir",
};

// One row per language: code, code length, English name and table. English has no table, so
// translate() hands its texts back as they are. The length must match the code, since
// findLanguage() compares against just that many characters. A new row also needs the array size
// raised: a 13th row in an array of 12 does not compile.
constexpr std::array<LanguageRecord, 12> languages{ {
    { "en", 2, "english", nullptr },
    { "de", 2, "german", german.data() },
    { "uk", 2, "ukrainian", ukrainian.data() },
    { "ru", 2, "russian", russian.data() },
    { "cs", 2, "czech", czech.data() },
    { "es", 2, "spanish", spanish.data() },
    { "fr", 2, "french", french.data() },
    { "it", 2, "italian", italian.data() },
    { "pl", 2, "polish", polish.data() },
    { "pt", 2, "portuguese", portuguese.data() },
    { "ro", 2, "romanian", romanian.data() },
    { "tr", 2, "turkish", turkish.data() },
} };

// Exact and case-sensitive: de is found, DE and de-AT are not. matchLanguage() reduces a locale
// name to this form first; callers of translate() have to pass a code already so reduced. The
// pointer stays valid while the program runs, as the table is static. An unknown code gives null.
const LanguageRecord* findLanguage (std::string_view code) noexcept
{
    for (const auto& record : languages)
        if (code == std::string_view (record.code, record.codeLength))
            return &record;

    return nullptr;
}

// The table's code for a display language or locale name; empty when it names none of them.
juce::String matchLanguage (const juce::String& displayLanguage)
{
    // Cuts at the first separator of a locale name and lowers the case: pt_BR.UTF-8 gives pt,
    // de@euro gives de, German-Germany gives german, and C.UTF-8 gives c, which matches nothing.
    const auto head = displayLanguage.trim()
                          .upToFirstOccurrenceOf ("-", false, false)
                          .upToFirstOccurrenceOf ("_", false, false)
                          .upToFirstOccurrenceOf (".", false, false)
                          .upToFirstOccurrenceOf ("@", false, false)
                          .trim()
                          .toLowerCase();
    // A view into head, so head has to stay alive and unchanged through both searches.
    const std::string_view view (head.toRawUTF8(), head.getNumBytesAsUTF8());

    if (const auto* record = findLanguage (view))
        return record->code;

    // JUCE on Linux names the language in English ("German-Germany").
    for (const auto& record : languages)
        if (view == record.englishName)
            return record.code;

    return {};
}
} // namespace

std::span<const char* const> kitTexts() noexcept
{
    return english;
}

std::span<const LanguageRecord> languageTable() noexcept
{
    return languages;
}

// Falls back to en where matchLanguage() returns an empty string, so the result is a code from the
// table whatever comes in: ja-JP gives en.
juce::String languageCodeFor (const juce::String& displayLanguage)
{
    const auto code = matchLanguage (displayLanguage);
    return code.isNotEmpty() ? code : juce::String ("en");
}

juce::String currentLanguage()
{
    // Worked out at the first call and kept, so a system language changed later has no effect on
    // further calls. C++ runs this initialisation once even when threads arrive together.
    static const juce::String language = []
    {
        auto code = matchLanguage (juce::SystemStats::getDisplayLanguage());

#if JUCE_LINUX || JUCE_BSD
        // Without an installed locale JUCE reports nothing usable; the locale variables still name the language.
        for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        {
            if (code.isNotEmpty())
                break;

            // The first variable that is set and not empty decides, even if it names no language
            // of the table: LC_ALL=C with LANG=de_DE.UTF-8 ends in English here, as LC_ALL
            // outranks LANG in POSIX.
            if (const char* value = std::getenv (name); value != nullptr && *value != '\0')
            {
                code = matchLanguage (juce::String::fromUTF8 (value));
                break;
            }
        }
#endif

        return code.isNotEmpty() ? code : juce::String ("en");
    }();

    return language;
}

// Falls back by steps: null gives an empty string; an unknown code, English or a text that is not
// in english gives the text itself. With de, Close is found at index 8 and gives Schließen.
juce::String translate (std::string_view languageCode, const char* text)
{
    if (text == nullptr)
        return {};

    const auto* record = findLanguage (languageCode);

    if (record != nullptr && record->translations != nullptr)
    {
        const auto length = std::strlen (text);

        // Equal lengths are checked first, so memcmp never reads past the end of either string.
        // Comparing contents, not pointers, lets a caller's own literal match.
        for (std::size_t i = 0; i < numKitTexts; ++i)
            if (std::strlen (english[i]) == length && std::memcmp (english[i], text, length) == 0)
                return juce::String::fromUTF8 (record->translations[i]);
    }

    return juce::String::fromUTF8 (text);
}

juce::String tr (const char* text)
{
    // A named copy, because the view passed on points into its bytes and must not outlive them.
    const auto language = currentLanguage();
    return translate ({ language.toRawUTF8(), language.getNumBytesAsUTF8() }, text);
}

// Replaces each {name} that has an entry: v{version} with version 1.4.0 gives v1.4.0. A name
// without an entry, or a brace that is never closed, stays in the text as it is. Values are
// appended to out and not scanned again, so a value that itself holds {site} comes out literally.
juce::String formatPlaceholders (const juce::String& text, std::initializer_list<Placeholder> entries)
{
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::string out;
    out.reserve (bytes.size() + 32);
    std::size_t pos = 0;

    while (pos < bytes.size())
    {
        if (bytes[pos] == '{')
        {
            const auto close = bytes.find ('}', pos + 1);

            if (close != std::string_view::npos)
            {
                const auto name = bytes.substr (pos + 1, close - pos - 1);
                const Placeholder* match = nullptr;

                // The loop runs to the end without a break, so when two entries share a name the
                // last one counts.
                for (const auto& entry : entries)
                    if (entry.name == name)
                        match = &entry;

                if (match != nullptr)
                {
                    out.append (match->value.toRawUTF8(), match->value.getNumBytesAsUTF8());
                    pos = close + 1;
                    continue;
                }
            }
        }

        // Only one byte is copied, so after an unmatched { the search starts again right behind
        // it: {a{version}} still has its inner name replaced. Going byte by byte cannot mistake
        // part of a character for a brace, because UTF-8 uses the byte values of { and } for
        // nothing else.
        out.push_back (bytes[pos++]);
    }

    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}

// Replaces each straight apostrophe with the three UTF-8 bytes of the curly one: don't grows from
// 5 to 7 bytes. It has to come after translate(), because some English keys contain straight
// apostrophes (product's, maker's) and would no longer be found. A straight single quote that
// opens a quotation gets the same character.
std::string withCurlyApostrophes (std::string_view text)
{
    std::string out;
    // Each replacement adds two bytes, so the spare 8 cover four apostrophes before the string has
    // to grow.
    out.reserve (text.size() + 8);

    for (const char c : text)
    {
        if (c == '\'')
            out.append ("\xE2\x80\x99");
        else
            out.push_back (c);
    }

    return out;
}
} // namespace marrowind::appkit
