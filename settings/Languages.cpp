// The language text table: the built-in Polish texts, the language file and the
// printf-style pattern filling used with them.
#include "settings/Languages.h"

#include "base/LogCategories.h"
#include "base/SafeRead.h"
#include "settings/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// One row of the table. The texts stay plain UTF-8 literals here and are decoded to QString once,
// by the TBuiltIn constructor. Number is also the key under which a language file gives its
// translation.
struct TBuiltInText {
    int Number;
    const char* Text; // UTF-8
};

// The built-in table in its fixed order: loading a language and the reverse search by
// text (remote action names) walk it in this order.
const TBuiltInText BuiltInTable[] = {
    {0, "Odtwarzaj / Wstrzymaj"},
    {1, "&Odtwarzaj"},
    {2, "&Zatrzymaj"},
    {3, "Za&kończ"},
    {4, "Załaduj film"},
    {5, "Załaduj tekst"},
    {6, "Pełny Ekran"},
    {7, "Załaduj z zakładki"},
    {18, "Zapisz do zakładki"},
    {19, "Ustawienie "},
    {20, "&Głośniej"},
    {21, "Ciszej"},
    {22, "Powiększenie"},
    {23, "Dopasuj do ekranu"},
    {1023, "Pełne powiększenie"},
    {1024, "Powiększ"},
    {1025, "Pomniejsz"},
    {24, "Skala 1:1"},
    {25, "Skala 1:1 + Zoom 10%"},
    {26, "Skala 4:3"},
    {27, "Skala 4:3 + Zoom 10%"},
    {28, "Skala 16:9"},
    {29, "Skala 16:9 + Zoom 10%"},
    {30, "75% rozmiaru filmu"},
    {31, "90% rozmiaru filmu"},
    {32, "100% rozmiaru filmu"},
    {33, "110% rozmiaru filmu"},
    {34, "125% rozmiaru filmu"},
    {40, "Szerokość obrazu"},
    {41, "Zwiększ szerokość obrazu (X+)"},
    {42, "Zmniejsz szerokość obrazu (X-)"},
    {43, "Wysokość obrazu"},
    {44, "Zwiększ wysokość obrazu (Y+)"},
    {45, "Zmniejsz wysokość obrazu (Y-)"},
    {50, "Odtwarzana szybkość"},
    {51, "Mniejsza szybkość"},
    {52, "Normalna szybkość"},
    {53, "Większa Szybkość "},
    {60, "Przewiń wstecz 15s"},
    {61, "Przewiń do przodu 15s"},
    {1060, "Przewiń wstecz 5s"},
    {1061, "Przewiń do przodu 5s"},
    {1062, "Przewiń"},
    {62, "Odśwież pozycję"},
    {70, "Rozmiar czcionki"},
    {71, "Większa czcionka"},
    {72, "Mniejsza czcionka"},
    {73, "Napisy"},
    {1073, "Przesuń w górę"},
    {1074, "Przesuń w dół"},
    {1075, "Korekcja czasu +"},
    {1076, "Korekcja czasu -"},
    {74, "Edytuj..."},
    {75, "Czyść"},
    {76, "Napraw plik avi..."},
    {77, "O programie..."},
    {78, "Język"},
    {1070, "Opcje"},
    {1077, "Filtry w użyciu..."},
    {1078, "Dźwięk AC3..."},
    {1079, "Skojarz z plikami filmowymi"},
    {80, "Status: "},
    {81, "nie załadowany"},
    {82, "film załadowany"},
    {83, "stop"},
    {84, "wstrzymanie"},
    {85, "odtwarzanie"},
    {90, "klatek/sek"},
    {91, "kl./sek."},
    {100, "Odtwarzaj"},
    {101, "Wstrzymaj"},
    {102, "Zatrzymaj"},
    {103, "Załaduj film"},
    {104, "Załaduj tekst"},
    {105, "Pełny ekran"},
    {120, "Pliki tekstowe"},
    {121, "Wszystkie pliki"},
    {122, "Pliki Avi"},
    {130, "Bez nazwy"},
    {1131, "Załaduj z zakładki 1"},
    {1132, "Załaduj z zakładki 2"},
    {1133, "Załaduj z zakładki 3"},
    {1134, "Załaduj z zakładki 4"},
    {1135, "Załaduj z zakładki 5"},
    {1136, "Załaduj z zakładki 6"},
    {1137, "Załaduj z zakładki 7"},
    {1138, "Załaduj z zakładki 8"},
    {1139, "Załaduj z zakładki 9"},
    {1140, "Załaduj z zakładki 10"},
    {1141, "Zapisz do zakładki 1"},
    {1142, "Zapisz do zakładki 2"},
    {1143, "Zapisz do zakładki 3"},
    {1144, "Zapisz do zakładki 4"},
    {1145, "Zapisz do zakładki 5"},
    {1146, "Zapisz do zakładki 6"},
    {1147, "Zapisz do zakładki 7"},
    {1148, "Zapisz do zakładki 8"},
    {1149, "Zapisz do zakładki 9"},
    {1150, "Zapisz do zakładki 10"},
    {140, "Plik"},
    {141, "został pomyślnie naprawiony"},
    {142, "Czy chcesz go załadować?"},
    {143, "nie został naprawiony !"},
    {150, "Zastanów się"},
    {151, "Błąd"},
    {152, "Information"},
    {153, "Warning"},
    {154, "Dokonaj wyboru"},
    {160, "godz."},
    {161, "Przewidywany czas zakończenia operacji: "},
    {170, "Pliki filmowe"},
    {171, "Pliki MPEG"},
    {172, "Pliki AVI"},
    {173, "Pliki Quick Time"},
    {174, "Pliki DAT"},
    {175, "Pliki ASF"},
    {176, "Wszystkie pliki"},
    {200, "Przesunięcie"},
    {201, "Zmiany wykonaj:"},
    {202, "dla wszystkich napisów"},
    {203, "od zaznaczonej pozycji w górę"},
    {204, "od zaznaczonej pozycji w dół"},
    {205, "&Wykonaj"},
    {206, "A&nuluj"},
    {300, "Czas"},
    {301, "Tekst wyświetlany w podanym czasie"},
    {302, "Pozycja"},
    {303, "z"},
    {304, "Wystąpił błąd podczas zapisu pliku. Jeżeli napisywany jest istniejący plik to sprawdź "
          "czy nie posiada on atrybutu \"tylko do odczytu\"."},
    {305, "Edytor napisów"},
    {306, "Otwórz"},
    {307, "Zapisz"},
    {308, "Zapisz jako"},
    {309, "Wstaw przed"},
    {310, "Wstaw za"},
    {311, "Wytnij"},
    {312, "Sortuj"},
    {313, "Przesuń"},
    {314, "Akceptuj wykonane zmiany zaznaczonej pozycji"},
    {315, "Anuluj wykonane zmiany zaznaczonej pozycji"},
    {316, "Odtwarzaj fragment filmu począwszy od zaznaczonej pozycji"},
    {317, "Plik tekstowy"},
    {500, "Naprawa piku avi"},
    {501, "Przeszukiwanie pliku avi"},
    {502, "Rozpoczęcie naprawy pliku avi"},
    {503, "Przeszukiwanie pliku"},
    {504, "Wykryto przeplot"},
    {505, "Nie wykryto przeplotu"},
    {506, "Błąd odczytu ramki nr "},
    {507, "Dane niekompletne."},
    {508, "(A) Błąd podczas odczytu ramki nr "},
    {509, "(C) Błąd podczas przeszukiwania ramki nr "},
    {510, "Czy kontynuować?"},
    {520, "Znaleziono uszkodzoną ramkę wideo nr "},
    {521, "Znaleziono uszkodzoną ramkę audio nr "},
    {522, "Pominięto ramkę nr "},
    {530, "Przeszukiwanie pierwszej kluczowej ramki wideo"},
    {531, "Przeszukiwanie pierwszej kluczowej ramki wideo (uszkodzona ramka wideo)"},
    {532, "(D) Błąd przeszukiwania ramki nr "},
    {540, "Znalezniono kluczową ramkę wideo (pominięto ramek:"},
    {541, "Zakończono przeszukiwanie pliku"},
    {542, " - znalezione ramki:"},
    {543, " - uwzględnione ramki:"},
    {544, " - ramki zawierające błędne informacje:"},
    {545, " - pominięte ramki:"},
    {546, " - nie pominięto żadnych ramek"},
    {550, "Naprawianie pliku"},
    {551, "Zapisywanie informacji o pliku"},
    {560, "Błąd - Inicjalizacja dekompresora wideo nieudana!"},
    {561, "Inicjalizacja dekompresora wideo pomyślna"},
    {562, "Dekompresor wideo wykonał nieokreślony błąd"},
    {563, "Wykryto błąd dekompresji ramki wideo nr %d (%d, %d)"},
    {564, "Błąd podczas odczytu danych ramki. USTERKA NIE USUNIĘTA!"},
    {565, " - ramki zamrożone (wideo):"},
    {566, " - odmrożono wszystkie ramki wideo"},
    {567, " - odmrożone ramki wideo: "},
    {568, " - brak zamrożonych ramek wideo"},
    {600, "Czynności wykonywane po znalezieniu uszkodzonej ramki "},
    {601, "Zaznacz tą opcję aby usunąć efekt zatrzymywania się obrazu. (opcja \"pominięcie "
          "uszkodzonej ramki\" też powinna być zaznaczona). Efektem ubocznym będzie skrócenie "
          "filmu nawet do kilku sekund."},
    {602, "Pominięcie wszystkich następnych ramek aż do znalezienia &kluczowej ramki wideo"},
    {603,
     "Zaznacz tą opcję w celu usunięcia efektu zatrzymywania się filmu ale tylko w przypadku "
     "uszkodzonej ramki wideo. (Jeżeli zadziała to długość filmu ulegnie nieznacznemu skróceniu)"},
    {604, "Pominięcie wszystkich następnych ramek aż do znalezienia kluczowej ramki wideo tylko w "
          "przypadku gdy uszkodzoną ramką jest ramka &wideo"},
    {605, "Zaznacz tą opcję jeżeli chcesz pominąć tylko uszkodzone ramki. Opcja ta może być "
          "niewystarczająca aby usunąć efekt zatrzymywania się obrazu."},
    {606, "Pominięcie &uszkodzonej ramki"},
    {610, "Zastosuj dla &wszystkich uszkodzonych ramek"},
    {611, "&Zastosuj"},
    {612, "A&nuluj"},
    {613, "Zaznacz tą opcję jeżeli chcesz przeprowadzić dokładny test w celu usunięcia wszystkich "
          "zamrożonych klatek wideo"},
    {614, "Usuwanie zam&rożonej ramki wideo"},
    {700, "wersja"},
    {701, "O Programie"},
    {702, "&Zamknij"},
    {800, "Definiowanie skojarzeń"},
    {801, "Przycisk ID"},
    {802, "Akcja"},
    {803, "&Dodaj"},
    {804, "&Usuń"},
    {805, "A&kceptuj"},
    {806, "A&nuluj"},
    {807, "Nowe skojarzenie"},
    {810, "Zdalne Sterowanie Podczerwienią"},
    {811, "Połączenie z WinLIRC"},
    {812, "Definiuj skojarzenia..."},
    {2000, "Własności"},
    {2001, "Szczegóły pliku"},
    {2002, "Nazwa pliku:"},
    {2003, "Rozmiar pliku:"},
    {2004, "Długość:"},
    {2005, "Rozmiar obrazu:"},
    {2006, "Utworzony:"},
    {2007, "Filtry w użyciu"},
    {2008, "&Własności filtra"},
    {2009, "&Zamknij"},
    {2100, "Własności filtra \"InterVideo Audio Decoder \""},
    {2101, "Kanały audio"},
    {2102, "2 głośniki"},
    {2103, "Mono"},
    {2104, "Stereo"},
    {2105, "Dolby surround"},
    {2106, "3D audio"},
    {2107, "4 głośniki"},
    {2108, "6 głośników (kanały 5.1)"},
    {2109, "Włącz wyjscie S/PDIF"},
    {2110, "Opcje głosu"},
    {2111, "Bez głosu"},
    {2112, "Głos w lewym kanale"},
    {2113, "Głos w prawym kanale"},
    {2114, "Głos w obu kanałach"},
    {2115, "Wybranie np. \"3D audio\" lub \"S/PDIF\" nie będzie miało żadnych skutków jeśli nie "
           "posiadasz odpowiedniej karty dźwiękowej"},
    {2116, "A&kceptuj"},
    {2117, "A&nuluj"},
    // Texts of this program beyond the original table.
    {3000, "Plik \"%s\" zmienił się od rozpoczęcia naprawy (rozmiar lub czas modyfikacji) - "
           "nie został zmieniony."},
    {3001, "Naprawa pliku \"%s\" została przerwana."},
    {3002, "Dziennik \"%s\" nie został użyty dla pliku \"%s\" (%s); plik pozostał bez zmian, "
           "a dziennik przemianowano na \"%s\"."},
    {3003, "nie jest to kompletny dziennik tego programu"},
    {3004, "należy do innego pliku"},
    {3005, "plik zmienił się od przerwanej naprawy"},
    {3006, "Przywrócono plik \"%s\" do stanu sprzed przerwanej naprawy."},
    {3007, "Czy przywrócić plik do stanu sprzed naprawy?"},
    {3100, "Kodowanie napisów"},
    {3101, "Wykryj automatycznie"},
    {3102, "UTF-8"},
    {3103, "Windows-1250"},
    {3104, "ISO-8859-2"},
    // Messages of files that cannot be read or written.
    {3200, "Nie można wczytać ustawień z pliku %s: %s. Obowiązują ustawienia domyślne, a plik "
           "nie zostanie zmieniony."},
    {3201, "Nie można wczytać pliku języka %s: %s. Obowiązują teksty wbudowane."},
    {3202, "Nie można zapisać ustawień do pliku %s."},
    {3203, "Nie można zapisać zakładki: nazwa pliku zawiera znak końca wiersza: %s"},
    {3300, "Nie można odtworzyć pliku \"%1\". %2"},
    {3301, "Brak składnika potrzebnego do odtworzenia: %1"},
    {3302, "Plik nie istnieje."},
    {3303, "Odtwarzanie pliku \"%1\" przerwał błąd: %2"},
    {3304, "Plik \"%1\" nie zawiera żadnych napisów."},
    {3305, "Nie można uruchomić odtwarzania."},
    {3306, "Nieznana przyczyna."},
    {3400, "pl_PL"}, // the interface language's locale (month names in dates)
    {3401, "Nie można połączyć się z serwerem WinLIRC %s:%d"},
    {3402, "Połączenie z serwerem WinLIRC %s:%d zostało przerwane"},
    {3403, "Głośność: %d%%"},
    {3600, "Dopasuj napisy do dźwięku"},
    {3601, "Cofnij dopasowanie napisów"},
    {3602, "Szukanie mowy w dźwięku filmu..."},
    {3603, "Przerwij"},
    {3604, "Napisy pasują do mowy po przesunięciu o %s s i zmianie tempa %s (pewność %s%%). "
           "Zmienić napisy?"},
    {3605, "Pewność dopasowania napisów do mowy (%s%%) jest zbyt mała, by mu ufać. Napisy nie "
           "zostały zmienione."},
    {3606, "Nie można przeanalizować dźwięku filmu: %s"},
    {3607, "Dopasowanie napisów"},
    {3700, "Ścieżka dźwiękowa"},
    {3701, "Napisy z filmu"},
    {3702, "Ścieżka %d"},
    {3703, "Bez napisów z filmu"},
    {3704, "obraz"},
    {3705, "Nie można odczytać napisów z filmu: %s"},
    // Files that others planted, or that a command would overwrite with its own output.
    {3800, "nie jest zwykłym plikiem"},
    {3801, "nie należy do właściciela pliku lub mają do niego dostęp inni użytkownicy"},
    {3802, "nie opisuje naprawy tego pliku"},
    {3803, "Plik \"%s\" został przemianowany lub zastąpiony innym w czasie naprawy - nie "
           "został zmieniony."},
    {3804, "został zapisany, gdy plik miał inną nazwę"},
    {3805, "Plik \"%s\" należy do innego użytkownika: naprawić go może tylko jego właściciel "
           "lub administrator - nie został zmieniony."},
    {3806, "Nie można zapisać napisów do pliku %s: to plik filmu. Wybierz inną nazwę."},
    {3807, "Nie można zapisać napisów do pliku %s: istnieje i nie jest plikiem napisów, "
           "więc zostałby utracony. Wybierz inną nazwę."},
    {4100, "Napisy pasują do mowy filmu."},
    {4101, "Przesunięcie: %s s"},
    {4102, "Tempo: %s → %s kl./s"},
    {4103, "Tempo: bez zmian"},
    {4104, "Tempo: × %s"},
    {4105, "Pewność: %s (%s%%)"},
    {4106, "bardzo duża"},
    {4107, "duża"},
    {4108, "wystarczająca"},
    {4109, "zbyt mała"},
    {4110, "Film ma inny montaż: napisy podzielono na %s części, każdą przesunięto osobno:"},
    {4111, "od %s: %s s (napisów: %s)"},
    {4112, "Zmienić napisy?"},
    {4113, "Napisy nie pasują do mowy filmu na tyle pewnie, by je zmienić (pewność: %s, %s%%). "
           "Napisy nie zostały zmienione."},
    {3900, "Windows-1251"},
    {3901, "KOI8-R"},
    {3902, "Windows-1252"},
    {3903, "Plik \"%1\" zawiera napisy w postaci %2, której program nie odczytuje."},
    {3904, "Plik \"%1\" nie zostanie nadpisany: wiersz %2 (i wszystkich takich wierszy: %3) "
           "nie jest napisem ani nagłówkiem, a zapis by go usunął. Zapisz napisy w innym pliku."},
    // The window in the film's shape, the film dialog's further formats, the short
    // notes of the status line and the repair's result.
    {4400, "Dopasuj okno do filmu"},
    {4401, "Pliki Matroska"},
    {4402, "Pliki MP4"},
    {4403, "Pliki WebM"},
    {4404, "Pliki Ogg"},
    {4405, "Pliki MPEG-TS"},
    {4406, "Pliki Flash Video"},
    {4407, "Pliki Windows Media"},
    {4410, "Korekcja czasu napisów: %+d s"},
    {4411, "Szybkość: %d%%"},
    {4412, "Zapisano w zakładce %d"},
    {4413, "Otwarto zakładkę %d"},
    {4414, "Pominięto ramek: %d, opróżniono ramek wideo: %d."},
    {4000, "Nie można utrwalić naprawionego pliku na dysku (%s). Dziennik naprawy zostaje; przy "
           "następnym uruchomieniu program zaproponuje jej cofnięcie."},
    {4001, "Nie rozpoznano rodzaju pliku: to nie jest film albo plik jest uszkodzony."},
    {4002, "Brak dekodera potrzebnego do odtworzenia zawartości pliku."},
    {4003, "Nie można zdekodować danych filmu; plik może być uszkodzony."},
    {4004, "Nie można odczytać budowy pliku; plik może być uszkodzony."},
    {4005, "Film jest zaszyfrowany."},
    {4006, "Nie można odczytać pliku."},
    {4007, "Brak uprawnień do pliku."},
    {4008, "Urządzenie jest zajęte przez inny program."},
    {4009, "Błąd danych filmu."},
    {4010, "Błąd pliku lub urządzenia."},
    {4011, "Obrazu lub dźwięku filmu nie można przekazać do urządzenia w żadnej obsługiwanej "
           "postaci."},
    {4012, "Błąd wewnętrzny odtwarzania."},
    {4013, "Ta ścieżka zawiera napisy w postaci obrazów, nie tekstu."},
    {4014, "Odczyt napisów trwał zbyt długo."},
    {4015, "Nie znaleziono tej ścieżki napisów w filmie."},
    {4016, "Brak składników GStreamera: %s"},
    {4017, "Odczyt przerwano."},
    {4018, "Nie można odczytać pliku \"%s\". %s"},
    {4019, "%s: film nie ma ścieżki dźwiękowej"},
    {4020, "%s: %s"},
    {4200, "Za częścią RIFF nr %d filmu OpenDML (bajt %s) nie zaczyna się następna część: jej nagłówek jest zniszczony. Takiego pliku nie można naprawić. Plik pozostawiono bez zmian."},
    {4201, "Część RIFF nr %d filmu OpenDML (bajt %s) nie ma listy danych filmu albo jej rozmiar wykracza poza tę część. Plik pozostawiono bez zmian."},
    {4202, "Film ma dalsze części RIFF (OpenDML), ale nie znaleziono nagłówka żadnej z nich. Takiego pliku nie można naprawić. Plik pozostawiono bez zmian."},
    {4203, "Brak miejsca na nowy indeks idx1 między danymi filmu a drugą częścią RIFF (potrzeba %d bajtów, jest %s). Plik pozostawiono bez zmian."},
    {4204, "Nagłówek strumienia nr %d nie ma miejsca na indeks OpenDML wszystkich części (potrzeba %d pozycji, jest miejsce na %d). Indeksy OpenDML pozostawiono bez zmian; nowy jest tylko indeks idx1 pierwszej części."},
    {4205, "Film OpenDML: części RIFF: %d"},
    {4206, "Części RIFF nr %d filmu OpenDML nie da się opisać indeksem OpenDML (ponad 4 GiB albo za duża ramka). Plik pozostawiono bez zmian."},
    {4207, "Plik kończy się wewnątrz części RIFF nr %d, a za nią są jeszcze dalsze części. Plik pozostawiono bez zmian."},
    {4208, "Film OpenDML ma ponad %d części RIFF; takiego pliku nie można naprawić. Plik pozostawiono bez zmian."},
    {4209, "Plik ma więcej niż jedną część RIFF, a następna nie jest częścią filmu OpenDML (\"AVIX\"); takiego pliku nie można naprawić. Plik pozostawiono bez zmian."},
    {4210, "Między danymi filmu pierwszej części RIFF a drugą częścią (od bajtu %s) leżą dane, które nie są indeksem; naprawa by je zamazała. Plik pozostawiono bez zmian."},
    // The repair's refusals and failures, and why a file could not be read or written.
    {4021, "Nie można otworzyć pliku \"%s\". %s"},
    {4022, "Nie można otworzyć pliku \"%s\": naprawia go inny program."},
    {4023, "Dziennika przerwanej naprawy \"%s\" nie można zastosować ani odłożyć; plik "
           "pozostawiono bez zmian."},
    {4024, "Plik ma 2 GiB lub więcej; plików tej wielkości nie można naprawić. Plik "
           "pozostawiono bez zmian."},
    {4025, "Plik ma więcej niż jedną część RIFF (OpenDML \"AVIX\"); takich plików nie można "
           "naprawić. Plik pozostawiono bez zmian."},
    {4026, "Lista danych filmu podaje rozmiar przekraczający 2 GiB; pliku nie można naprawić. "
           "Plik pozostawiono bez zmian."},
    {4027, "Nie można zapisać dziennika \"%s\" (%s); plik pozostawiono bez zmian."},
    {4028, "Zapis indeksu nie powiódł się (%s); przywrócono poprzednią postać pliku."},
    {4029, "Poprawienie nagłówków nie powiodło się (%s); przywrócono poprzednią postać pliku."},
    {4030, "Skrócenie pliku nie powiodło się (%s); przywrócono poprzednią postać pliku."},
    {4031, "Nie można utworzyć pliku \"%s\". %s"},
    {4032, "To nie jest zwykły plik"},
    {4033, "Plik jest większy niż %d MB"},
    {4034, "Serwer odmówił połączenia."},
    {4035, "Serwer zamknął połączenie."},
    {4036, "Serwer nie odpowiedział w porę."},
    {4037, "Błąd sieci."},
    {4500, "Odtworzono uszkodzony nagłówek ramki nr %d ze starego indeksu"},
    {4501, "Plik składa się z kilku połączonych filmów (następny zaczyna się od bajtu %d). "
           "Każdy z nich trzeba naprawić osobno. Plik pozostawiono bez zmian."},
    {4502, "Początek pliku jest zniszczony (jego pierwsze bajty to zera), więc nie ma w nim "
           "nagłówka AVI. Takiego pliku nie można naprawić. Plik pozostawiono bez zmian."},
    {4503, "Nie można odczytać nagłówka strumienia nr %d, więc nie wiadomo, co zawiera film. "
           "Plik pozostawiono bez zmian."},
    {4504, "Plik nie jest plikiem AVI (nie zaczyna się od nagłówka RIFF). Plik pozostawiono "
           "bez zmian."},
    {4061, "Dane filmu sięgają dalej, niż podaje ich nagłówek; przeszukiwanie pliku od nowa "
           "do ich rzeczywistego końca"},
};

// Taken from the array itself, so adding a row needs no second edit; it only sizes the reservation
// in TBuiltIn.
constexpr int BuiltInTableSize = int(sizeof(BuiltInTable) / sizeof(BuiltInTable[0]));
// Stops the build when rows get lost from the table; it is a lower bound, so new rows pass without
// a change here.
static_assert(BuiltInTableSize >= 231);

// The section of a language file that lists its languages under the keys Language01, Language02
// and so on. Each listed name is in turn the name of the section that holds that language's texts.
const char* const HeaderSection = "Zorvi Film Player language file";
const char* const LanguageFileBaseName = "zorvi-film-player.lng";

// The table decoded for use. Numbers keeps the table's order, which the hashes cannot; Texts
// answers lookups by number; Conversions holds what a translation must match before Select accepts
// it.
struct TBuiltIn {
    QList<int> Numbers;
    QHash<int, QString> Texts;
    QHash<int, QStringList> Conversions; // only for texts that are patterns

    // Numbers should be unique in the table: for a repeated one, Texts would keep the later row
    // while Numbers listed it twice.
    TBuiltIn() {
        Numbers.reserve(BuiltInTableSize);
        for (const TBuiltInText& Entry : BuiltInTable) {
            Numbers.append(Entry.Number);
            const QString Text = QString::fromUtf8(Entry.Text);
            Texts.insert(Entry.Number, Text);
            // Decides whether a text is a pattern at all. "Głośność: %d%%" gives one conversion,
            // "%d". "75% rozmiaru filmu" gives none: the blank after "%" is read as a flag, but
            // "r" is no conversion letter, so the sign stays plain text.
            const QStringList Found = PatternConversions(Text);
            if (!Found.isEmpty())
                Conversions.insert(Entry.Number, Found);
        }
    }
};

// Built on the first call, which C++ makes thread safe, and only read afterwards. That is why the
// functions that use nothing but this table take no lock, and why FreeLanguages does not affect
// it.
const TBuiltIn& BuiltIn() {
    static const TBuiltIn Table;
    return Table;
}

// Set by SetLanguageFileName; empty: look the file up. Guarded by LanguageMutex; it
// outlives FreeLanguages.
QString LanguageFileOverride;

// Why the language file last looked at could not be read; empty when it could or does not
// exist. Guarded by LanguageMutex.
QString LanguageReadError;

// The reason for Result with texts from Text (the built-in table while the language
// mutex is held, the current language otherwise).
QString ReadFailureWith(const SafeRead::TResult& Result, QString (*Text)(int)) {
    switch (Result.Status) {
    case SafeRead::TStatus::Ok:
        return QString();
    case SafeRead::TStatus::NotRegular:
        return Text(4032);
    case SafeRead::TStatus::TooLarge:
        // The cap is shown in whole mebibytes, to match the "%d MB" of text 4033: a cap of 16 *
        // MiB is reported as 16. The qint64 cast gives the argument one fixed integer type.
        return FormatPattern(Text(4033), qint64(Result.Cap / SafeRead::MiB));
    // Both leave the switch for the system's own message, since Errno tells more than a fixed text
    // could.
    case SafeRead::TStatus::Missing:
    case SafeRead::TStatus::Failed:
        break;
    }
    // strerror answers in the encoding of the C locale, hence fromLocal8Bit and not fromUtf8.
    return QString::fromLocal8Bit(std::strerror(Result.Errno));
}

// The file at Path as a profile file, or nullopt when there is none. A name that exists
// but cannot be read (a FIFO, a device, a file above the cap) notes why, and the built-in
// texts stay.
std::optional<TIniFile> OpenLanguageFile(const QString& Path) {
    // Cleared before every look, so the reason of an earlier failure does not survive once the
    // file reads well or has gone.
    LanguageReadError.clear();
    // A missing file is a normal state: no error is noted and the built-in texts apply.
    if (!QFileInfo::exists(Path))
        return std::nullopt;
    TIniFile Ini(Path);
    // A file that disappears after the check above still counts as Ok here and reads as empty,
    // which leaves it without any language names.
    const SafeRead::TResult Read = Ini.ReadResult();
    if (!Read.Ok()) {
        // BuiltInText and not LangText: the callers hold LanguageMutex, which is not recursive,
        // and LangText would lock it a second time.
        LanguageReadError = ReadFailureWith(Read, &BuiltInText);
        // This is logged while LanguageMutex is held, so a message handler must not call LangText
        // or the other functions that lock it.
        qCWarning(lcSettings) << "The language file" << Path << "cannot be read:"
                              << Read.Text() << "- the built-in texts apply";
        return std::nullopt;
    }
    return Ini;
}

// The current language. Guarded by LanguageMutex.
class TLanguage {
public:
    // The name as it was last asked for, kept even when the file does not list it; it therefore
    // does not prove that any translation was loaded.
    QString FLanguage;          // name of the current language, empty at first
    // Holds only translations that Select accepted. A number missing here makes LangText fall back
    // to the built-in text, so a partly translated language works.
    QHash<int, QString> FTexts; // the loaded replacement texts, by number

    // Picks the path in a fixed order: the override, the file beside the executable, then each
    // data directory as listed. The result may name a file that does not exist; OpenLanguageFile
    // deals with that.
    QString FileName() const {
        // The override is returned untested, so a wrong path does not silently lead to another
        // language file.
        if (!LanguageFileOverride.isEmpty())
            return LanguageFileOverride;
        const QString Beside =
            QDir(QCoreApplication::applicationDirPath()).filePath(LanguageFileBaseName);
        // isFile follows links and is false for a directory or a FIFO, so such an entry does not
        // hide a usable file further down the search.
        if (QFileInfo(Beside).isFile())
            return Beside;
        // Unset and empty are treated alike, and the default is the one the XDG base directory
        // standard gives.
        QString DataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
        if (DataDirs.isEmpty())
            DataDirs = QStringLiteral("/usr/local/share:/usr/share");
        // Empty parts are skipped because QDir of an empty string means the current directory:
        // "/a::/b" searches only /a and /b. The first match wins.
        for (const QString& Dir : DataDirs.split(u':', Qt::SkipEmptyParts)) {
            const QString Candidate =
                QDir(Dir).filePath(QStringLiteral("zorvi-film-player/") + LanguageFileBaseName);
            if (QFileInfo(Candidate).isFile())
                return Candidate;
        }
        // Nothing was found; the place beside the executable is still given, so that callers have
        // a definite path to show or try.
        return Beside;
    }

    // The language names of the header section, from "Language01" up to the first empty.
    static QStringList Names(const TIniFile& Ini) {
        QStringList Result;
        // The numbering must have no gaps: with Language01, Language02 and Language04 in the file,
        // the missing third key ends the list and the fourth name is not seen. Select walks the
        // keys by the same rule.
        for (int i = 1;; ++i) {
            const QString Name = Ini.ReadString(HeaderSection, LanguageKey(i));
            if (Name.isEmpty())
                break;
            Result.append(Name);
        }
        return Result;
    }

    // Two digits are the minimum, not a limit: 1 gives "Language01", 12 gives "Language12" and 100
    // gives "Language100".
    static QString LanguageKey(int i) {
        return QStringLiteral("Language%1").arg(i, 2, 10, QLatin1Char('0'));
    }

    // Replaces the loaded texts by those of Name. Each way out before the table loop leaves FTexts
    // empty, which means built-in texts throughout. The caller holds LanguageMutex.
    void Select(const QString& Name) {
        // The same name again does not read the file, so edits made to it meanwhile are not picked
        // up; SetLanguageFileName and FreeLanguages both reset the name and so allow a reload. The
        // comparison minds case, so another spelling of the name loads again.
        if (Name == FLanguage)
            return;
        // Set before anything can fail: after a failed load, asking for the same name again
        // returns at once and does not repeat the read and its warning.
        FLanguage = Name;
        // Must come before the file is opened, or the previous language's texts would stay in use
        // when the new one cannot be loaded.
        FTexts.clear();
        const std::optional<TIniFile> File = OpenLanguageFile(FileName());
        if (!File)
            return;
        const TIniFile& Ini = *File;
        QString Section;
        for (int i = 1;; ++i) {
            const QString Listed = Ini.ReadString(HeaderSection, LanguageKey(i));
            if (Listed.isEmpty())
                break;
            // Only a name listed in the header section is accepted; a section that merely exists
            // in the file is not a language. Case is ignored, and the file's own spelling is used
            // from here on.
            if (Listed.compare(Name, Qt::CaseInsensitive) == 0) {
                Section = Listed;
                break;
            }
        }
        if (Section.isEmpty())
            return;
        const TBuiltIn& Table = BuiltIn();
        // Walks the built-in numbers and not the keys of the section, so a key with a number the
        // program does not know is ignored.
        for (int Number : Table.Numbers) {
            // Keys have at least three digits: 0 is looked up as "000", 20 as "020" and 1023 as
            // "1023".
            const QString Key = QStringLiteral("%1").arg(Number, 3, 10, QLatin1Char('0'));
            QString Text = Ini.ReadString(Section, Key);
            // A missing key and an empty value are the same here: the built-in text remains.
            if (Text.isEmpty())
                continue;
            // ReadString has already removed one enclosing pair of quotes, so this handles what is
            // left: a single leading quote ('abc gives abc) or a second pair. Emptiness is not
            // tested again, so a value that is only a quote at this point becomes an empty text.
            if (Text.startsWith(u'\'')) {
                Text.remove(0, 1);
                if (Text.endsWith(u'\''))
                    Text.chop(1);
            }
            // A pattern keeps its built-in form unless the translation has the very same
            // conversions: the callers fill it with the built-in's arguments.
            const auto Pattern = Table.Conversions.constFind(Number);
            // The conversions must agree in number, order and spelling. For text 3401, "%s:%d" is
            // the required sequence; a translation with "%d" before "%s", or with "%5d", is
            // dropped and the built-in text stays. Texts that are no patterns are not tested, so a
            // stray "%" in their translation does no harm.
            if (Pattern != Table.Conversions.constEnd() && PatternConversions(Text) != *Pattern)
                continue;
            FTexts.insert(Number, Text);
        }
    }
};

// Guards Language, LanguageFileOverride and LanguageReadError together. It is not recursive: code
// that holds it may use BuiltInText, but not LangText or another function that locks it.
std::mutex LanguageMutex;
// Null until the first use and again after FreeLanguages; reach it through CurrentLanguage, which
// creates it when needed.
std::unique_ptr<TLanguage> Language;

// The caller must hold LanguageMutex, and must not keep the reference after releasing it, because
// FreeLanguages destroys the object.
TLanguage& CurrentLanguage() {
    if (!Language)
        Language = std::make_unique<TLanguage>();
    return *Language;
}

// One printf conversion found in a pattern.
struct TConversion {
    // Start and Length together give the exact text of the conversion in its pattern, which is
    // what PatternConversions compares.
    int Start = 0;  // index of "%"
    int Length = 0; // characters up to and including the conversion letter
    QString Flags;
    int Width = -1;     // -1: none; -2: "*"
    int Precision = -1; // -1: none; -2: "*"
    QChar Letter;
};

// The letters that end a conversion. Any other letter makes the "%" plain text. "n" is included so
// that it is recognised and then replaced by nothing in FormatOne.
bool IsConversionLetter(QChar C) {
    return QStringView(u"diouxXeEfFgGaAcspnCS").contains(C);
}

// Parses the conversion that starts with "%" at Pattern[Start]; false when the text there
// is not one (it is then plain text). "%%" is not handled here.
bool ParseConversion(const QString& Pattern, int Start, TConversion& Out) {
    const int Size = int(Pattern.size());
    int i = Start + 1;
    // Reads a decimal number at i and moves i past it; false when there is no digit, with i
    // unmoved and Value 0.
    auto Digits = [&](int& Value) {
        const int From = i;
        qint64 V = 0;
        // isDigit also accepts the digits of other scripts, for which subtracting '0' would give a
        // meaningless number, hence the ASCII test.
        while (i < Size && Pattern[i].isDigit() && Pattern[i].unicode() < 128) {
            // Limited at every step, so a long run of digits overflows neither the qint64 nor the
            // int it is stored in: "99999999999" gives 1073741824.
            V = qMin<qint64>(V * 10 + (Pattern[i].unicode() - '0'), 1 << 30);
            ++i;
        }
        Value = int(V);
        return i > From;
    };
    // Positional argument "%1$d": recognised so that it is never mistaken for plain text.
    {
        // A number is a position only when "$" follows. In "%5d" there is none, so i goes back and
        // the 5 is read again below as the width. The position itself is discarded: FormatOne
        // takes the arguments in sequence.
        const int Save = i;
        int Ignored = 0;
        if (!(Digits(Ignored) && i < Size && Pattern[i] == u'$'))
            i = Save;
        else
            ++i;
    }
    // Clears whatever the caller's object held. On a false return Out may be partly filled, so it
    // is valid only after true.
    Out = TConversion();
    Out.Start = Start;
    // "0" counts as a flag here, before the width is read: "%05d" has the flag "0" and the width
    // 5.
    while (i < Size && QStringView(u"-+ #0'").contains(Pattern[i]))
        Out.Flags += Pattern[i++];
    // The width comes from the arguments; -2 cannot clash with a written width, since Digits
    // yields no negative number.
    if (i < Size && Pattern[i] == u'*') {
        Out.Width = -2;
        ++i;
    } else {
        int W = 0;
        if (Digits(W))
            Out.Width = W;
    }
    if (i < Size && Pattern[i] == u'.') {
        ++i;
        if (i < Size && Pattern[i] == u'*') {
            Out.Precision = -2;
            ++i;
        } else {
            // The result of Digits is ignored on purpose: as in C, a point without digits means
            // precision 0, so "%.f" equals "%.0f".
            int P = 0;
            Digits(P);
            Out.Precision = P;
        }
    }
    // Length modifiers are accepted but not stored: "%ld" and "%d" format alike, because FormatOne
    // supplies the modifier that fits the type it really passes.
    while (i < Size && QStringView(u"hlLqjzZt").contains(Pattern[i]))
        ++i;
    // Reached for a "%" at the very end, as in "Zoom 10%", and for Qt's own "%1" when no
    // conversion letter follows, as in \"%1\": the 1 is read as a width and the quote is no
    // letter.
    if (i >= Size || !IsConversionLetter(Pattern[i]))
        return false;
    Out.Letter = Pattern[i];
    // i stands on the letter, so one is added to include it: "%5d" at Start 3 ends with i at 5 and
    // has Length 3.
    Out.Length = i + 1 - Start;
    return true;
}

// Walks Pattern, calling Text(from, length) for plain text and Conv(conversion) for each
// conversion; "%%" gives Text for one "%".
template <typename TText, typename TConv>
void WalkPattern(const QString& Pattern, TText&& Text, TConv&& Conv) {
    const int Size = int(Pattern.size());
    // Start of the plain text not yet handed to Text. It moves only when a piece is delivered, so
    // the pieces and conversions arrive in pattern order.
    int Plain = 0;
    int i = 0;
    while (i < Size) {
        if (Pattern[i] != u'%') {
            ++i;
            continue;
        }
        // Must be tested before ParseConversion: in "%%d" the first sign would otherwise be
        // rejected as plain and the second read as the conversion "%d", taking an argument.
        if (i + 1 < Size && Pattern[i + 1] == u'%') {
            // For "10%% x" this delivers "10%" (from 0, length 3) and i then skips both signs, so
            // exactly one is shown.
            Text(Plain, i + 1 - Plain); // up to and including the first "%"
            i += 2;
            Plain = i;
            continue;
        }
        TConversion C;
        if (ParseConversion(Pattern, i, C)) {
            // The plain text goes out before the conversion that follows it. The length is 0 when
            // two conversions touch, so Text must accept empty pieces.
            Text(Plain, i - Plain);
            Conv(C);
            i += C.Length;
            Plain = i;
        } else {
            // Only the "%" is stepped over and it stays in the pending plain text; the characters
            // after it are scanned again, so in "% %d" the "%d" is still found.
            ++i;
        }
    }
    // The rest after the last conversion, or the whole pattern when it has none; the length may be
    // 0.
    Text(Plain, Size - Plain);
}

constexpr int MaxFieldWidth = 4096; // bounds what a pattern can make us allocate

// Pads with blanks to Width, counted in UTF-16 units, on the left or, with the "-" flag, on the
// right: "abc" in width 5 becomes two blanks and "abc". A width of -1 (none) returns Body as it
// is, and a "0" flag has no effect here.
QString Pad(QString Body, const TConversion& C, int Width) {
    if (Width <= int(Body.size()))
        return Body;
    const QString Fill(Width - int(Body.size()), u' ');
    return C.Flags.contains(u'-') ? Body + Fill : Fill + Body;
}

// printf with a conversion this file built itself (one conversion, bounded width and
// precision) and an argument of the type the conversion names.
template <typename T> QString CFormat(const QByteArray& Conversion, T Value) {
    // The first call writes nothing and returns the length needed, so the buffer always fits the
    // result.
    const int Size = std::snprintf(nullptr, 0, Conversion.constData(), Value);
    // Negative means that the formatting failed; 0 is a proper empty result, as C gives for the
    // value 0 with "%.0d".
    if (Size <= 0)
        return QString();
    // One byte more for the terminating zero that snprintf writes; the truncate below removes it
    // from the result.
    QByteArray Buffer(Size + 1, '\0');
    std::snprintf(Buffer.data(), Buffer.size(), Conversion.constData(), Value);
    Buffer.truncate(Size);
    return QString::fromLatin1(Buffer);
}

// An integer argument as C would take it: text that is a number, a float truncated.
qlonglong IntegerArg(const QVariant& Arg) {
    // Floats are taken out first because QVariant's own conversion to an integer rounds: 2.7 must
    // give 2 as a C cast does, not 3.
    const int Type = Arg.typeId();
    if (Type == QMetaType::Double || Type == QMetaType::Float)
        return qlonglong(Arg.toDouble());
    bool Ok = false;
    const qlonglong V = Arg.toLongLong(&Ok);
    return Ok ? V : qlonglong(Arg.toDouble());
}

// Formats one conversion. Next is shared by all conversions of a pattern and moves with each
// argument taken, in printf's order: width, precision, then the value.
QString FormatOne(const TConversion& C, const QVariantList& Args, int& Next) {
    // When the arguments run out this gives an invalid QVariant, which the cases below turn into 0
    // or an empty text, so too short a list is never read past its end.
    auto Take = [&]() -> QVariant { return Next < Args.size() ? Args[Next++] : QVariant(); };
    int Width = C.Width;
    int Precision = C.Precision;
    QString Flags = C.Flags;
    // As in C, a negative width argument means left alignment: "%*d" with -5 and 42 gives "42"
    // followed by three blanks.
    if (Width == -2) {
        Width = Take().toInt();
        if (Width < 0) {
            Flags += u'-';
            Width = -Width;
        }
    }
    if (Precision == -2) {
        // A negative precision argument counts as none given, as in C.
        Precision = Take().toInt();
        if (Precision < 0)
            Precision = -1;
    }
    // Applied only now so that it also covers values that came from the arguments; -1 for "none"
    // passes through qMin unchanged.
    Width = qMin(Width, MaxFieldWidth);
    Precision = qMin(Precision, MaxFieldWidth);
    const QVariant Arg = Take();
    // Lossless, since ParseConversion lets through only the ASCII letters of IsConversionLetter.
    const char L = char(C.Letter.unicode());
    // The quote flag asks printf for the locale's digit grouping; it is dropped, so numbers come
    // out ungrouped.
    Flags.remove(u'\'');
    // Builds the conversion anew from the checked parts, with the length modifier of the type
    // passed to CFormat. "%05ld" becomes "%05lld", and 42 prints as "00042". The pattern's own
    // text never reaches snprintf.
    auto Built = [&](const char* Length) {
        QString S = QStringLiteral("%") + Flags;
        if (Width >= 0)
            S += QString::number(Width);
        if (Precision >= 0)
            S += u'.' + QString::number(Precision);
        return (S + QLatin1String(Length) + QLatin1Char(L)).toLatin1();
    };
    switch (L) {
    case 'd':
    case 'i':
        return CFormat(Built("ll"), (long long)IntegerArg(Arg));
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        // With "%x", -1 is reduced to 32 bits and prints "ffffffff", not sixteen digits;
        // 5000000000 is above UINT_MAX and keeps its full value.
        const qlonglong V = IntegerArg(Arg);
        // An argument that fits 32 bits prints as a C int would.
        const qulonglong U =
            (V >= INT_MIN && V <= qlonglong(UINT_MAX)) ? qulonglong(quint32(V)) : qulonglong(V);
        return CFormat(Built("ll"), (unsigned long long)U);
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return CFormat(Built(""), Arg.toDouble());
    case 'c':
    case 'C': {
        // A text gives its first UTF-16 unit, a number is taken as a character code (65 gives
        // "A"), and a missing argument gives nothing but the padding.
        QString Ch;
        if (Arg.typeId() == QMetaType::QString)
            Ch = Arg.toString().left(1);
        else if (Arg.isValid())
            Ch = QString(QChar(char16_t(Arg.toInt())));
        return Pad(Ch, C, Width);
    }
    case 's':
    case 'S': {
        // Formatted here and not by snprintf, whose result CFormat reads as Latin-1 and which
        // would count bytes. Precision counts UTF-16 units: "%.3s" of "Żółw" gives "Żół". Numbers
        // are accepted too, through toString.
        QString S = Arg.toString();
        if (Precision >= 0)
            S.truncate(Precision);
        return Pad(S, C, Width);
    }
    case 'p':
        return Pad(QStringLiteral("0x") + QString::number(Arg.toULongLong(), 16), C, Width);
    // In C this would store through a pointer; here it yields no text, though its argument has
    // already been taken, so the following conversions keep their places.
    default: // 'n' writes nothing
        return QString();
    }
}

} // namespace

// Returns the name that was set, which is always Name, so the result does not tell whether a
// translation was found; LanguageFileError tells of a file that could not be read. An empty Name
// goes back to the built-in texts.
QString SetLanguage(const QString& Name) {
    std::lock_guard Lock(LanguageMutex);
    TLanguage& L = CurrentLanguage();
    L.Select(Name);
    return L.FLanguage;
}

// The loaded translation if there is one, else the built-in text, else an empty string for an
// unknown number. Returned by value, so the caller's text stays valid when another thread changes
// the language.
QString LangText(int Number) {
    std::lock_guard Lock(LanguageMutex);
    const TLanguage& L = CurrentLanguage();
    const auto Found = L.FTexts.constFind(Number);
    if (Found != L.FTexts.constEnd())
        return *Found;
    return BuiltIn().Texts.value(Number);
}

// Opens the file anew on each call, so it shows the file's present list and also renews the reason
// that LanguageFileError returns. The names are separated by "\r", which cannot occur in a name
// because it ends a line of the file. Empty when there is no readable file.
QString GetLanguages() {
    std::lock_guard Lock(LanguageMutex);
    const std::optional<TIniFile> File = OpenLanguageFile(CurrentLanguage().FileName());
    if (!File)
        return QString();
    return TLanguage::Names(*File).join(u'\r');
}

// Drops the language name and its texts. Later calls still work: CurrentLanguage makes a new
// object, and the built-in texts apply until SetLanguage is called again.
void FreeLanguages() {
    std::lock_guard Lock(LanguageMutex);
    Language.reset();
}

// Takes no lock itself because LangText does so for each text; it must not be called with
// LanguageMutex held.
QString LangReadFailure(const SafeRead::TResult& Result) { return ReadFailureWith(Result, &LangText); }

// Error is an errno value. EINVAL is shown as text 4032, that the target is not a regular file;
// every other value gets the system's message.
QString LangWriteFailure(int Error) {
    return Error == EINVAL ? LangText(4032) : QString::fromLocal8Bit(std::strerror(Error));
}

// The outcome of the latest look at the file, made by GetLanguages or by a SetLanguage that
// changed the name; before any such look it is empty.
QString LanguageFileError() {
    std::lock_guard Lock(LanguageMutex);
    return LanguageReadError;
}

QString LanguageFileName() {
    std::lock_guard Lock(LanguageMutex);
    return CurrentLanguage().FileName();
}

// An empty Path returns to the normal search. Clearing the name as well as the texts is needed:
// Select returns early for an unchanged name, so the next SetLanguage would not read the new file.
// Until that call the built-in texts apply.
void SetLanguageFileName(const QString& Path) {
    std::lock_guard Lock(LanguageMutex);
    TLanguage& L = CurrentLanguage();
    LanguageFileOverride = Path;
    L.FLanguage.clear();
    L.FTexts.clear();
}

// Table order, not ascending: 1023 stands between 23 and 24. The reference stays valid while the
// program runs.
const QList<int>& BuiltInTextNumbers() {
    return BuiltIn().Numbers;
}

bool IsBuiltInText(int Number) {
    return BuiltIn().Texts.contains(Number);
}

QLocale InterfaceLocale() {
    const QLocale Locale(LangText(3400));
    // An unknown name gives the C locale; a language file without the text keeps Polish.
    return Locale.language() == QLocale::C ? QLocale(QLocale::Polish, QLocale::Poland) : Locale;
}

// Ignores the current language and takes no lock, so it may be used while LanguageMutex is held,
// as OpenLanguageFile does. An unknown number gives an empty string.
QString BuiltInText(int Number) {
    return BuiltIn().Texts.value(Number);
}

// Gives each conversion exactly as written, flags and width included, in pattern order; "%%" adds
// nothing, so "%s (%s%%)" gives "%s" twice. The TBuiltIn constructor calls this, so it must not
// use BuiltIn(), which is still being initialised then.
QStringList PatternConversions(const QString& Pattern) {
    QStringList Result;
    WalkPattern(
        Pattern, [](int, int) {},
        [&](const TConversion& C) { Result.append(Pattern.mid(C.Start, C.Length)); });
    return Result;
}

// Fills Pattern from Args. "Głośność: %d%%" with 80 appends "Głośność: ", then "80", then a single
// "%". Surplus arguments are ignored, and missing ones count as 0 or empty.
QString FormatPatternList(const QString& Pattern, const QVariantList& Args) {
    QString Result;
    // Lives outside the callback so that each conversion goes on where the previous one stopped in
    // Args.
    int Next = 0;
    WalkPattern(
        Pattern, [&](int From, int Length) { Result += QStringView(Pattern).mid(From, Length); },
        [&](const TConversion& C) { Result += FormatOne(C, Args, Next); });
    return Result;
}
