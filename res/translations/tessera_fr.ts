<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>tessera</name>
    <message>
        <source>&amp;About tessera...</source>
        <translation>À &amp;propos de tessera...</translation>
    </message>
    <message>
        <source>Unable to initialize the COM runtime</source>
        <translation>Impossible de démarrer l&apos;environnement d&apos;exécution COM</translation>
    </message>
    <message>
        <source>Unable to create XML processing object, error %#08X</source>
        <translation>Impossible de créer l&apos;objet de traitement XML, erreur %#08X</translation>
    </message>
    <message>
        <source>XML file opened.</source>
        <translation>Fichier XML ouvert.</translation>
    </message>
    <message>
        <source>Cann&apos;t open XML file.</source>
        <translation>Impossible d&apos;ouvrir le fichier XML.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; extracted.</source>
        <translation>«&#xa0;%s&#xa0;» extrait.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted.</source>
        <translation>«&#xa0;%s&#xa0;» non extrait.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted: outside the document&apos;s folder.</source>
        <translation>«&#xa0;%s&#xa0;» non extrait&#xa0;: hors du dossier du document.</translation>
    </message>
    <message numerus="yes">
        <source>Extracted %d file(s).</source>
        <translation>
            <numerusform>%d fichier extrait.</numerusform>
            <numerusform>%d fichiers extraits.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Embedded %d file(s).</source>
        <translation>
            <numerusform>%d fichier incorporé.</numerusform>
            <numerusform>%d fichiers incorporés.</numerusform>
        </translation>
    </message>
    <message>
        <source>XML file not saved.</source>
        <translation>Fichier XML non enregistré.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted: its folder is missing.</source>
        <translation>«&#xa0;%s&#xa0;» non extrait&#xa0;: son dossier manque.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted: a folder stands at its name.</source>
        <translation>«&#xa0;%s&#xa0;» non extrait&#xa0;: un dossier porte son nom.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not extracted: it cannot be written (%s).</source>
        <translation>«&#xa0;%s&#xa0;» non extrait&#xa0;: écriture impossible (%s).</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not embedded: it is missing.</source>
        <translation>«&#xa0;%s&#xa0;» non incorporé&#xa0;: il manque.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not embedded: it is not a regular file.</source>
        <translation>«&#xa0;%s&#xa0;» non incorporé&#xa0;: ce n’est pas un fichier ordinaire.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not embedded: it is 4 GiB or larger.</source>
        <translation>«&#xa0;%s&#xa0;» non incorporé&#xa0;: il fait 4&#xa0;Gio ou plus.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; not embedded: it cannot be read (%s).</source>
        <translation>«&#xa0;%s&#xa0;» non incorporé&#xa0;: lecture impossible (%s).</translation>
    </message>
    <message>
        <source>&quot;%s&quot; has %d picture elements in the namespace &quot;%s&quot;; they are not handled.</source>
        <translation>«&#xa0;%s&#xa0;» a %d éléments d’image dans l’espace de noms «&#xa0;%s&#xa0;»&#xa0;; ils ne sont pas traités.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; holds damaged picture text; only its first %zu bytes were written.</source>
        <translation>«&#xa0;%s&#xa0;» contient un texte d&apos;image endommagé&#xa0;; seuls ses %zu premiers octets ont été écrits.</translation>
    </message>
    <message>
        <source>&quot;%s&quot; holds damaged picture text; it stays in the document.</source>
        <translation>«&#xa0;%s&#xa0;» contient un texte d&apos;image endommagé&#xa0;; il reste dans le document.</translation>
    </message>
    <message>
        <source>Unable to save &quot;%s&quot;: %s</source>
        <translation>Impossible d&apos;enregistrer «&#xa0;%s&#xa0;»&#xa0;: %s</translation>
    </message>
    <message>
        <source>Load XML Document</source>
        <translation>Charger un document XML</translation>
    </message>
    <message>
        <source>xml files (*.xml)</source>
        <translation>Fichiers XML (*.xml)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>&amp;Contents...</source>
        <translation>&amp;Contenu...</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Contenu</translation>
    </message>
    <message>
        <source>%s - Contents</source>
        <translation>%s - Contenu</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>State</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Size (bytes)</source>
        <translation>Taille (octets)</translation>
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
        <translation>&amp;Ouvrir le dossier</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>The pictures the document names and stores, with their sizes and previews</source>
        <translation>Les images que le document nomme et contient, avec leurs tailles et aperçus</translation>
    </message>
    <message>
        <source>Opens the document&apos;s folder in the file manager</source>
        <translation>Ouvre le dossier du document dans le gestionnaire de fichiers</translation>
    </message>
    <message>
        <source>started.</source>
        <translation>démarré.</translation>
    </message>
    <message>
        <source>&amp;Embed pictures to XML file</source>
        <translation>&amp;Incorporer les images au XML</translation>
    </message>
    <message>
        <source>E&amp;xtract pictures from XML file</source>
        <translation>&amp;Extraire les images du XML</translation>
    </message>
    <message>
        <source>&amp;Load</source>
        <translation>&amp;Ouvrir</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>État&#xa0;:</translation>
    </message>
    <message>
        <source>tessera Version 1.0</source>
        <translation>tessera version 1.0</translation>
    </message>
    <message>
        <source>Copyright (C) the tessera developers</source>
        <translation>Copyright (C) les auteurs de tessera</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>About tessera</source>
        <translation>À propos de tessera</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>The result of the last command</source>
        <translation>Le résultat de la dernière commande</translation>
    </message>
    <message>
        <source>Stores every picture the document names inside it and saves the document</source>
        <translation>Stocke dans le document chaque image qu&apos;il nomme et enregistre le document</translation>
    </message>
    <message>
        <source>Writes every picture stored in the document out as a file</source>
        <translation>Écrit chaque image stockée dans le document dans un fichier</translation>
    </message>
    <message>
        <source>Chooses an XML document to open</source>
        <translation>Choisit un document XML à ouvrir</translation>
    </message>
    <message>
        <source>XML document</source>
        <translation>Document XML</translation>
    </message>
    <message>
        <source>The path of the open document; a file dropped on the window opens here</source>
        <translation>Le chemin du document ouvert&#xa0;; un fichier déposé sur la fenêtre s&apos;ouvre ici</translation>
    </message>
    <message>
        <source>Labels the status line</source>
        <translation>Étiquette de la ligne d&apos;état</translation>
    </message>
    <message>
        <source>tessera icon</source>
        <translation>Icône de tessera</translation>
    </message>
    <message>
        <source>The program&apos;s icon</source>
        <translation>L&apos;icône du programme</translation>
    </message>
    <message>
        <source>The program&apos;s name and version</source>
        <translation>Le nom et la version du programme</translation>
    </message>
    <message>
        <source>The program&apos;s notice</source>
        <translation>La mention du programme</translation>
    </message>
    <message>
        <source>Closes the About box</source>
        <translation>Ferme la fenêtre «&#xa0;À propos de tessera&#xa0;»</translation>
    </message>
    <message>
        <source>the pictures written out for it could not be flushed to disk (%s)</source>
        <translation>les images écrites pour lui au préalable n&apos;ont pas pu être enregistrées durablement sur le disque (%s)</translation>
    </message>
    <message>
        <source>&quot;%s&quot; holds this document as it was before a save of it was cut short; the document may be half-written.</source>
        <translation>«&#xa0;%s&#xa0;» contient ce document tel qu&apos;il était avant un enregistrement interrompu&#xa0;; le document est peut-être à moitié écrit.</translation>
    </message>
    <message>
        <source>present</source>
        <translation>présent</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>manquant</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>pas un fichier ordinaire</translation>
    </message>
    <message>
        <source>damaged text</source>
        <translation>texte endommagé</translation>
    </message>
    <message>
        <source>&amp;Save picture as...</source>
        <translation>&amp;Enregistrer l&apos;image sous...</translation>
    </message>
    <message>
        <source>Op&amp;en</source>
        <translation>Ou&amp;vrir</translation>
    </message>
    <message>
        <source>E&amp;xtract selected</source>
        <translation>E&amp;xtraire la sélection</translation>
    </message>
    <message>
        <source>Saves the selected picture as a file of the name you choose</source>
        <translation>Enregistre l&apos;image sélectionnée dans un fichier du nom de votre choix</translation>
    </message>
    <message>
        <source>Opens a copy of the selected picture in the desktop&apos;s program for it</source>
        <translation>Ouvre une copie de l&apos;image sélectionnée dans le programme prévu par le bureau</translation>
    </message>
    <message>
        <source>Writes the selected stored pictures into the document&apos;s folder, as Extract does</source>
        <translation>Écrit les images sélectionnées contenues dans le document dans son dossier, comme Extraire</translation>
    </message>
    <message>
        <source>Save Picture As</source>
        <translation>Enregistrer l&apos;image sous</translation>
    </message>
    <message>
        <source>&quot;%s&quot; cannot be read.</source>
        <translation>«&#xa0;%s&#xa0;» ne peut pas être lu.</translation>
    </message>
    <message>
        <source>Unable to write &quot;%s&quot;: %s</source>
        <translation>Impossible d&apos;écrire «&#xa0;%s&#xa0;»&#xa0;: %s</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>%d of %d pictures, %s of %s</source>
        <translation>%d images sur %d, %s sur %s</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message numerus="yes">
        <source>Extract cancelled; %d file(s) extracted.</source>
        <translation>
            <numerusform>Extraction annulée&#xa0;; %d fichier extrait.</numerusform>
            <numerusform>Extraction annulée&#xa0;; %d fichiers extraits.</numerusform>
        </translation>
    </message>
    <message>
        <source>Load cancelled.</source>
        <translation>Chargement annulé.</translation>
    </message>
    <message>
        <source>&amp;Details...</source>
        <translation>&amp;Détails...</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Détails</translation>
    </message>
    <message numerus="yes">
        <source>%d warning(s) or failure(s) in the last run</source>
        <translation>
            <numerusform>%d avertissement ou échec lors de la dernière exécution</numerusform>
            <numerusform>%d avertissements ou échecs lors de la dernière exécution</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing has run yet.</source>
        <translation>Rien n&apos;a encore été exécuté.</translation>
    </message>
</context>
</TS>
