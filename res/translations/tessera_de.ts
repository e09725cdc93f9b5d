<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>tessera</name>
    <message>
        <source>&amp;About tessera...</source>
        <translation>Ü&amp;ber tessera...</translation>
    </message>
    <message>
        <source>Unable to initialize the COM runtime</source>
        <translation>Die COM-Laufzeitumgebung kann nicht gestartet werden</translation>
    </message>
    <message>
        <source>Unable to create XML processing object, error %#08X</source>
        <translation>XML-Verarbeitungsobjekt kann nicht erstellt werden, Fehler %#08X</translation>
    </message>
    <message>
        <source>XML file opened.</source>
        <translation>XML-Datei geöffnet.</translation>
    </message>
    <message>
        <source>Cann&apos;t open XML file.</source>
        <translation>XML-Datei kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; extracted.</source>
        <translation>„%s“ extrahiert.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted.</source>
        <translation>„%s“ nicht extrahiert.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted: outside the document&apos;s folder.</source>
        <translation>„%s“ nicht extrahiert: außerhalb des Ordners des Dokuments.</translation>
    </message>
    <message numerus="yes">
        <source>Extracted %d file(s).</source>
        <translation>
            <numerusform>%d Datei extrahiert.</numerusform>
            <numerusform>%d Dateien extrahiert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Embedded %d file(s).</source>
        <translation>
            <numerusform>%d Datei eingebettet.</numerusform>
            <numerusform>%d Dateien eingebettet.</numerusform>
        </translation>
    </message>
    <message>
        <source>XML file not saved.</source>
        <translation>XML-Datei nicht gespeichert.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted: its folder is missing.</source>
        <translation>„%s“ nicht extrahiert: sein Ordner fehlt.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted: a folder stands at its name.</source>
        <translation>„%s“ nicht extrahiert: unter seinem Namen steht ein Ordner.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted: it cannot be written (%s).</source>
        <translation>„%s“ nicht extrahiert: es kann nicht geschrieben werden (%s).</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not embedded: it is missing.</source>
        <translation>„%s“ nicht eingebettet: es fehlt.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not embedded: it is not a regular file.</source>
        <translation>„%s“ nicht eingebettet: es ist keine reguläre Datei.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not embedded: it is 4 GiB or larger.</source>
        <translation>„%s“ nicht eingebettet: es ist 4 GiB groß oder größer.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not embedded: it cannot be read (%s).</source>
        <translation>„%s“ nicht eingebettet: es kann nicht gelesen werden (%s).</translation>
    </message>
    <message>
        <source>&quot;%s&quot; has %d picture elements in the namespace &quot;%s&quot;; they are not handled.</source>
        <translation>„%s“ hat %d Bildelemente im Namensraum „%s“; sie werden nicht bearbeitet.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; holds damaged picture text; only its first %zu bytes were written.</source>
        <translation>„%s“ enthält beschädigten Bildtext; nur die ersten %zu Bytes wurden geschrieben.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; holds damaged picture text; it stays in the document.</source>
        <translation>„%s“ enthält beschädigten Bildtext; es bleibt im Dokument.</translation>
    </message>
    <message>
        <source>Unable to save &quot;%s&quot;: %s</source>
        <translation>„%s“ kann nicht gespeichert werden: %s</translation>
    </message>
    <message>
        <source>Load XML Document</source>
        <translation>XML-Dokument laden</translation>
    </message>
    <message>
        <source>xml files (*.xml)</source>
        <translation>XML-Dateien (*.xml)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>&amp;Contents...</source>
        <translation>&amp;Inhalt...</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Inhalt</translation>
    </message>
    <message>
        <source>%s - Contents</source>
        <translation>%s - Inhalt</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>Size (bytes)</source>
        <translation>Größe (Bytes)</translation>
    </message>
    <message>
        <source>image</source>
        <translation>image</translation>
    </message>
    <message>
        <source>binary</source>
        <translation>binary</translation>
    </message>
    <message>
        <source>&amp;Open folder</source>
        <translation>&amp;Ordner öffnen</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>The pictures the document names and stores, with their sizes and previews</source>
        <translation>Die Bilder, die das Dokument nennt und enthält, mit Größen und Vorschau</translation>
    </message>
    <message>
        <source>Opens the document&apos;s folder in the file manager</source>
        <translation>Öffnet den Ordner des Dokuments in der Dateiverwaltung</translation>
    </message>
    <message>
        <source>started.</source>
        <translation>gestartet.</translation>
    </message>
    <message>
        <source>&amp;Embed pictures to XML file</source>
        <translation>Bilder in XML-Datei &amp;einbetten</translation>
    </message>
    <message>
        <source>E&amp;xtract pictures from XML file</source>
        <translation>Bilder aus XML-Datei e&amp;xtrahieren</translation>
    </message>
    <message>
        <source>&amp;Load</source>
        <translation>&amp;Laden</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>tessera Version 1.0</source>
        <translation>tessera Version 1.0</translation>
    </message>
    <message>
        <source>Copyright (C) the tessera developers</source>
        <translation>Copyright (C) die tessera-Entwickler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>About tessera</source>
        <translation>Über tessera</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The result of the last command</source>
        <translation>Das Ergebnis des letzten Befehls</translation>
    </message>
    <message>
        <source>Stores every picture the document names inside it and saves the document</source>
        <translation>Speichert jedes Bild, das das Dokument nennt, in ihm und sichert das Dokument</translation>
    </message>
    <message>
        <source>Writes every picture stored in the document out as a file</source>
        <translation>Schreibt jedes im Dokument gespeicherte Bild als Datei heraus</translation>
    </message>
    <message>
        <source>Chooses an XML document to open</source>
        <translation>Wählt ein XML-Dokument zum Öffnen</translation>
    </message>
    <message>
        <source>XML document</source>
        <translation>XML-Dokument</translation>
    </message>
    <message>
        <source>The path of the open document; a file dropped on the window opens here</source>
        <translation>Der Pfad des geöffneten Dokuments; eine auf das Fenster gezogene Datei wird hier geöffnet</translation>
    </message>
    <message>
        <source>Labels the status line</source>
        <translation>Beschriftet die Statuszeile</translation>
    </message>
    <message>
        <source>tessera icon</source>
        <translation>tessera-Symbol</translation>
    </message>
    <message>
        <source>The program&apos;s icon</source>
        <translation>Das Symbol des Programms</translation>
    </message>
    <message>
        <source>The program&apos;s name and version</source>
        <translation>Name und Version des Programms</translation>
    </message>
    <message>
        <source>The program&apos;s notice</source>
        <translation>Der Hinweis des Programms</translation>
    </message>
    <message>
        <source>Closes the About box</source>
        <translation>Schließt das Fenster „Über tessera“</translation>
    </message>
    <message>
        <source>the pictures written out for it could not be flushed to disk (%s)</source>
        <translation>die dafür zuvor geschriebenen Bilder konnten nicht dauerhaft auf den Datenträger geschrieben werden (%s)</translation>
    </message>
    <message>
        <source>&quot;%s&quot; holds this document as it was before a save of it was cut short; the document may be half-written.</source>
        <translation>„%s“ enthält dieses Dokument, wie es vor einer abgebrochenen Speicherung war; das Dokument ist vielleicht nur halb geschrieben.</translation>
    </message>
    <message>
        <source>present</source>
        <translation>vorhanden</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine normale Datei</translation>
    </message>
    <message>
        <source>damaged text</source>
        <translation>beschädigter Text</translation>
    </message>
    <message>
        <source>&amp;Save picture as...</source>
        <translation>Bild &amp;speichern unter...</translation>
    </message>
    <message>
        <source>Op&amp;en</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>E&amp;xtract selected</source>
        <translation>Auswahl e&amp;xtrahieren</translation>
    </message>
    <message>
        <source>Saves the selected picture as a file of the name you choose</source>
        <translation>Speichert das ausgewählte Bild als Datei unter einem Namen Ihrer Wahl</translation>
    </message>
    <message>
        <source>Opens a copy of the selected picture in the desktop&apos;s program for it</source>
        <translation>Öffnet eine Kopie des ausgewählten Bildes im Programm, das der Desktop dafür vorsieht</translation>
    </message>
    <message>
        <source>Writes the selected stored pictures into the document&apos;s folder, as Extract does</source>
        <translation>Schreibt die ausgewählten gespeicherten Bilder in den Ordner des Dokuments, wie Extrahieren es tut</translation>
    </message>
    <message>
        <source>Save Picture As</source>
        <translation>Bild speichern unter</translation>
    </message>
    <message>
        <source>&quot;%s&quot; cannot be read.</source>
        <translation>„%s“ kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Unable to write &quot;%s&quot;: %s</source>
        <translation>„%s“ kann nicht geschrieben werden: %s</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>%d of %d pictures, %s of %s</source>
        <translation>%d von %d Bildern, %s von %s</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message numerus="yes">
        <source>Extract cancelled; %d file(s) extracted.</source>
        <translation>
            <numerusform>Extrahieren abgebrochen; %d Datei extrahiert.</numerusform>
            <numerusform>Extrahieren abgebrochen; %d Dateien extrahiert.</numerusform>
        </translation>
    </message>
    <message>
        <source>Load cancelled.</source>
        <translation>Laden abgebrochen.</translation>
    </message>
    <message>
        <source>&amp;Details...</source>
        <translation>&amp;Details...</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message numerus="yes">
        <source>%d warning(s) or failure(s) in the last run</source>
        <translation>
            <numerusform>%d Warnung oder Fehler im letzten Lauf</numerusform>
            <numerusform>%d Warnungen oder Fehler im letzten Lauf</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing has run yet.</source>
        <translation>Bisher ist nichts gelaufen.</translation>
    </message>
</context>
</TS>
