// vexalo-publish: adds videos to a content server's catalogue as its next package.
#include "publisher/publisher.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace vexalo::publisher;

namespace {

// The texts are written in UTF-8; a Windows console reads its OEM code page
// (850 in France), where "vidéo" would show as "vid├®o". The console is set
// to UTF-8 for the run, and given back its code page after, since it
// outlives the program.
class Utf8Console
{
public:
#ifdef _WIN32
    Utf8Console() : m_previous(GetConsoleOutputCP())
    {
        if (m_previous != 0)
            SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console()
    {
        if (m_previous != 0)
            SetConsoleOutputCP(m_previous);
    }
    Utf8Console(const Utf8Console &) = delete;
    Utf8Console &operator=(const Utf8Console &) = delete;

private:
    UINT m_previous;
#endif
};

const char kHelp[] = R"(Usage : vexalo-publish DOSSIER_ORIGINE VIDÉO.mp4…
        vexalo-publish --check DOSSIER_ORIGINE
        vexalo-publish --help

Ajoute les vidéos au catalogue du dossier DOSSIER_ORIGINE comme son paquet
suivant : quand update.json est à la version N, écrit k{N+1}.zip, puis
update.json à la version N+1.

Le dossier d'origine est la copie de ce que sert le serveur de contenu :
  update.json        le manifeste, lu en premier par le lecteur :
                     {"version": N,
                      "packages": {"k1.zip": {"size": OCTETS, "sha256": "…"}, …}}
  k1.zip … kN.zip    les paquets : archives ZIP de vidéos, stockées sans
                     compression
Un dossier vide est un catalogue de version 0.

Vérifications ; le moindre problème refuse la publication et rien n'est écrit :
  - chaque fichier existe et est une vidéo MP4 que libmpv sait ouvrir ;
  - chaque nom a la forme « Artiste - Titre.mp4 » et ne commence pas par « _ » ;
  - aucun titre n'est déjà dans un paquet publié (majuscules et minuscules
    confondues, comme dans un dossier Windows) ;
  - update.json et les paquets concordent : k1.zip à kN.zip présents, aucun
    paquet au-delà, et les tailles et SHA-256 du manifeste sont les leurs.
Volume égal : le volume de chaque vidéo (EBU R128, piste audio par défaut)
est mesuré, et la copie mise dans le paquet porte le gain qui l'amène vers
-16 LUFS sans dépasser -1 dBTP en crête vraie (balises ReplayGain
REPLAYGAIN_TRACK_GAIN et REPLAYGAIN_TRACK_PEAK). Les vidéos données ne sont
que lues ; les copies passent par le dossier de travail
.vexalo-publish-videos du dossier d'origine, vidé à la fin, à ne pas mettre
en ligne.
Le paquet est écrit sous un nom temporaire puis renommé ; update.json n'est
remplacé, d'un coup, qu'ensuite. Une seule publication à la fois par dossier :
celle en cours y garde le verrou .vexalo-publish.lock, à ne pas mettre en
ligne ; une autre est refusée tant qu'il est tenu.

Mise en ligne, sur toute origine HTTPS statique ou tout stockage objet :
  1. envoyez d'abord le nouveau paquet k{N+1}.zip, en entier ;
  2. envoyez update.json en dernier.
  Un client ne voit ainsi jamais une version dont un paquet manque. Ne
  modifiez ni ne supprimez jamais un paquet publié : publiez-en un nouveau.

Cache :
  - les paquets k*.zip ne changent jamais : ils peuvent être gardés en cache
    pour toujours (« Cache-Control: public, max-age=31536000, immutable ») ;
  - update.json doit avoir une durée de vie courte (« Cache-Control: no-cache »
    ou « max-age=60 »), sans quoi les lecteurs ne voient pas les nouveautés.

Options :
  --check DOSSIER_ORIGINE   vérifie que le dossier est cohérent, sans rien écrire
  --help                    affiche cette aide

Code de sortie : 0 en cas de succès, 1 si la publication est refusée ou
échoue, 2 si la commande est mal formée. Une fois update.json remplacé, le
paquet est publié : un incident ultérieur n'est qu'un avertissement
(« Attention : … ») et le code de sortie reste 0.
)";

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

QString megabytes(qint64 bytes)
{
    return QLocale(QLocale::French, QLocale::France).toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" Mo");
}

int usageError(const QString &why)
{
    print(stderr, QStringLiteral("vexalo-publish : %1\n"
                                 "Usage : vexalo-publish DOSSIER_ORIGINE VIDÉO.mp4…  (ou --help)\n")
                      .arg(why));
    return 2;
}

int check(const QString &folder)
{
    try {
        const CatalogueOrigin origin = checkOrigin(folder);
        qint64 total = 0;
        for (const OriginPackage &package : origin.packages)
            total += package.size;
        print(stdout, QStringLiteral("%1 : catalogue cohérent, version %2, %3 paquet(s), %4\n")
                          .arg(origin.folder)
                          .arg(origin.version)
                          .arg(origin.packages.size())
                          .arg(megabytes(total)));
        return 0;
    } catch (const PublishError &error) {
        print(stderr, QStringLiteral("Catalogue incohérent : %1\n").arg(error.message()));
        return 1;
    }
}

int publish(const QString &folder, const QStringList &videos)
{
    try {
        const Publication publication = publishVideos(folder, videos);
        const QString name = CatalogueOrigin::packageName(publication.package.number);
        QString report = QStringLiteral("%1 publié : %2 vidéo(s), %3\n")
                             .arg(name)
                             .arg(publication.titles.size())
                             .arg(megabytes(publication.package.size));
        const QLocale french(QLocale::French, QLocale::France);
        for (qsizetype i = 0; i < publication.titles.size(); ++i) {
            const std::optional<double> gain = publication.gains.value(i);
            report += gain ? QStringLiteral("  %1 (gain de volume : %2 dB)\n")
                                 .arg(publication.titles.at(i), french.toString(*gain, 'f', 2))
                           : QStringLiteral("  %1 (sans son, pas de gain)\n").arg(publication.titles.at(i));
        }
        report += QStringLiteral("update.json : version %1\n"
                                 "À mettre en ligne dans cet ordre : %2, puis update.json.\n")
                      .arg(publication.package.number)
                      .arg(name);
        print(stdout, report);
        for (const QString &warning : publication.warnings)
            print(stderr, QStringLiteral("Attention : %1\n").arg(warning));
        return 0;
    } catch (const PublishRefusal &refusal) {
        QString text = QStringLiteral("Publication refusée, rien n'a été écrit :\n");
        for (const QString &problem : refusal.problems())
            text += QStringLiteral("  - %1\n").arg(problem);
        print(stderr, text);
        return 1;
    } catch (const PublishError &error) {
        print(stderr, QStringLiteral("Publication échouée : %1\n").arg(error.message()));
        return 1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const Utf8Console console;
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);

    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        print(stdout, QString::fromUtf8(kHelp));
        return 0;
    }
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--check")) {
        if (arguments.size() != 2)
            return usageError(QStringLiteral("--check attend un seul dossier d'origine"));
        return check(arguments.at(1));
    }
    // "--" ends the options, for a video whose name begins with "-".
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    for (qsizetype i = 0; i < (end < 0 ? arguments.size() : end); ++i) {
        if (arguments.at(i).startsWith(QStringLiteral("--")))
            return usageError(QStringLiteral("option inconnue : %1").arg(arguments.at(i)));
    }
    if (end >= 0)
        arguments.removeAt(end);
    if (arguments.size() < 2)
        return usageError(arguments.isEmpty() ? QStringLiteral("le dossier d'origine et les vidéos manquent")
                                              : QStringLiteral("aucune vidéo à publier"));
    return publish(arguments.first(), arguments.mid(1));
}
