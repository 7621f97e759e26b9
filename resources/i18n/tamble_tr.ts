<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr">
<context>
    <name></name>
    <message id="common.about %@">
        <source>About %@</source>
        <translation>Yaklaşık %@</translation>
    </message>
    <message id="main.target.format_and_preset %@ %@">
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message id="main.target.keep_source">
        <source>Same format</source>
        <translation>Aynı biçim</translation>
    </message>
    <message id="note.gif_shortened %lld">
        <source>GIF shortened to the first %lld s</source>
        <translation>GIF ilk %lld saniyeye kısaltıldı</translation>
    </message>
    <message id="pdf.profile.archive">
        <source>Archive</source>
        <translation>Arşiv</translation>
    </message>
    <message id="pdf.profile.email">
        <source>Email</source>
        <translation>E-posta</translation>
    </message>
    <message id="pdf.profile.print">
        <source>Print</source>
        <translation>Baskı</translation>
    </message>
    <message id="pdf.profile.screen">
        <source>Screen</source>
        <translation>Ekran</translation>
    </message>
    <message id="preset.editor.pages_as %@">
        <source>Pages as %@</source>
        <translation>Sayfalar %@ olarak</translation>
    </message>
    <message id="skip.already_converted">
        <source>Already converted with this preset</source>
        <translation>Bu ön ayarla zaten dönüştürüldü</translation>
    </message>
    <message id="skip.already_small_enough">
        <source>Already as small as it gets</source>
        <translation>Zaten olabildiğince küçük</translation>
    </message>
    <message id="skip.cancelled">
        <source>Cancelled</source>
        <translation>İptal edildi</translation>
    </message>
    <message id="skip.clip_too_long %lld">
        <source>Too long for a GIF (over %lld s)</source>
        <translation>GIF için çok uzun (%lld sn üzeri)</translation>
    </message>
    <message id="skip.corrupt_source">
        <source>The file is damaged</source>
        <translation>Dosya hasarlı</translation>
    </message>
    <message id="skip.destination_unavailable">
        <source>The file or folder is no longer available</source>
        <translation>Dosya veya klasör artık kullanılamıyor</translation>
    </message>
    <message id="skip.disk_full">
        <source>The disk is full</source>
        <translation>Disk dolu</translation>
    </message>
    <message id="skip.drm_protected">
        <source>The media is copy-protected</source>
        <translation>Medya kopya korumalı</translation>
    </message>
    <message id="skip.encrypted_pdf">
        <source>The PDF is password-protected</source>
        <translation>PDF parola korumalı</translation>
    </message>
    <message id="skip.file_busy">
        <source>The file is in use</source>
        <translation>Dosya kullanımda</translation>
    </message>
    <message id="skip.io_failure">
        <source>Couldn’t read or write the file</source>
        <translation>Dosya okunamadı veya yazılamadı</translation>
    </message>
    <message id="skip.no_audio_track">
        <source>No audio track</source>
        <translation>Ses izi yok</translation>
    </message>
    <message id="skip.no_video_track">
        <source>No video track</source>
        <translation>Video izi yok</translation>
    </message>
    <message id="skip.not_this_preset %@">
        <source>This preset doesn’t take %@ files</source>
        <translation>Bu ön ayar %@ dosyalarını kabul etmiyor</translation>
    </message>
    <message id="skip.original_not_replaced">
        <source>Converted, but the original couldn’t be replaced</source>
        <translation>Dönüştürüldü ancak orijinal değiştirilemedi</translation>
    </message>
    <message id="skip.pdf_attachments">
        <source>The PDF has attached files that would be lost</source>
        <translation>PDF’te kaybolacak ekli dosyalar var</translation>
    </message>
    <message id="skip.permission_denied">
        <source>Permission denied</source>
        <translation>Erişim izni yok</translation>
    </message>
    <message id="skip.remux_not_possible">
        <source>The streams couldn’t be copied as they are</source>
        <translation>Akışlar olduğu gibi kopyalanamadı</translation>
    </message>
    <message id="skip.signed_pdf">
        <source>The PDF is signed; converting it would break the signature</source>
        <translation>PDF imzalı; dönüştürmek imzayı bozar</translation>
    </message>
    <message id="skip.single_frame_only %lld">
        <source>Only %lld frames, nothing to animate</source>
        <translation>Yalnızca %lld kare var, canlandırılacak bir şey yok</translation>
    </message>
    <message id="skip.target_unreachable">
        <source>Couldn’t get under the target size</source>
        <translation>Hedef boyutun altına inilemedi</translation>
    </message>
    <message id="skip.timed_out">
        <source>Took too long and was stopped</source>
        <translation>Çok uzun sürdüğü için durduruldu</translation>
    </message>
    <message id="skip.too_large %@">
        <source>Too large (%@)</source>
        <translation>Çok büyük (%@)</translation>
    </message>
    <message id="skip.tracks_dropped %@">
        <source>%@ not carried over</source>
        <translation>%@ aktarılmadı</translation>
    </message>
    <message id="skip.unsupported %@">
        <source>%@ files aren’t supported</source>
        <translation>%@ dosyaları desteklenmiyor</translation>
    </message>
</context>
</TS>
