ALTER TABLE project ADD COLUMN autocut_disable_on_manual_cut BOOLEAN NOT NULL DEFAULT FALSE;
