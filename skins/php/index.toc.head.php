<?php
// daverova PHP skin. Title bar of the contents view's entry page: the shared title bar of
// index.head.php, for the contents view.
$daverova_bar = ['view' => 'contents', 'page' => 'pg_0000', 'final' => ''];
include __DIR__ . '/index.head.php';
